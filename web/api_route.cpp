#include "web/api_route.h"

#include "http/percent_coding.h"

#include <algorithm>

namespace portico::web {
namespace {

constexpr std::string_view Id_Segment = "{id}";

// The next segment of Text after its leading "/", and Text past it; false at the end.
bool NextSegment(std::string_view& Text, std::string_view& Segment) {
  if (Text.empty() || Text.front() != '/') return false;
  Text.remove_prefix(1);
  const auto End = Text.find('/');
  Segment = Text.substr(0, End);
  Text = End == std::string_view::npos ? std::string_view() : Text.substr(End);
  return true;
}

// A path segment's percent escapes decoded; a "+" in a path is a plus, not a blank.
std::string DecodeSegment(std::string_view Segment) {
  std::string Protected;
  for (const char C : Segment) {
    if (C == '+')
      Protected += "%2B";
    else
      Protected += C;
  }
  return http::PercentDecode(Protected);
}

}  // namespace

bool MatchRoute(std::string_view Pattern, std::string_view Path, std::string& Id) {
  std::string Found;
  std::string_view Wanted;
  std::string_view Given;
  for (;;) {
    const bool More_Wanted = NextSegment(Pattern, Wanted);
    const bool More_Given = NextSegment(Path, Given);
    if (!More_Wanted || !More_Given) {
      if (More_Wanted || More_Given || !Pattern.empty() || !Path.empty()) return false;
      Id = std::move(Found);
      return true;
    }
    if (Wanted == Id_Segment) {
      if (Given.empty()) return false;
      Found = DecodeSegment(Given);
    } else if (Wanted != Given) {
      return false;
    }
  }
}

const TApiRoute* FindRoute(const std::vector<TApiRoute>& Routes, std::string_view Method,
                           std::string_view Path, std::string& Id) {
  for (const TApiRoute& Route : Routes) {
    const bool Method_Served =
        Route.Method == Method || (Method == "HEAD" && Route.Method == "GET");
    if (Method_Served && MatchRoute(Route.Pattern, Path, Id)) return &Route;
  }
  return nullptr;
}

std::string AllowedMethods(const std::vector<TApiRoute>& Routes, std::string_view Path,
                           bool Get_Served) {
  std::vector<std::string> Methods;
  const auto Add = [&Methods](const std::string& Method) {
    if (std::find(Methods.begin(), Methods.end(), Method) == Methods.end())
      Methods.push_back(Method);
  };
  if (Get_Served) {
    Add("GET");
    Add("HEAD");
  }
  std::string Ignored;
  for (const TApiRoute& Route : Routes) {
    if (!MatchRoute(Route.Pattern, Path, Ignored)) continue;
    Add(Route.Method);
    if (Route.Method == "GET") Add("HEAD");
  }
  std::string Allow;
  for (const std::string& Method : Methods) {
    if (!Allow.empty()) Allow += ", ";
    Allow += Method;
  }
  return Allow;
}

}  // namespace portico::web
