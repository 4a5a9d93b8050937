// TReplyText: the bytes of a reply's header value or body, either owned by the reply or
// lasting bytes that many replies share (the fixed reply nearly every request gets, made
// once for the process), so that such a reply is handed on without copying or allocating.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace portico::http {

class TReplyText {
 public:
  TReplyText() = default;
  // Owned bytes.
  TReplyText(std::string Bytes) : FOwned(std::move(Bytes)) {}
  TReplyText(const char* Bytes) : FOwned(Bytes) {}

  // Bytes that stay alive and unchanged until the process ends (a constant, or bytes made
  // once and never freed): only the view is kept.
  static TReplyText Lasting(std::string_view Bytes) {
    TReplyText Text;
    Text.FLasting = Bytes.data() != nullptr ? Bytes : std::string_view("");
    return Text;
  }

  std::string_view View() const { return FLasting.data() != nullptr ? FLasting : FOwned; }
  operator std::string_view() const { return View(); }
  const char* data() const { return View().data(); }
  std::size_t size() const { return View().size(); }
  bool empty() const { return View().empty(); }

  friend bool operator==(const TReplyText& A, std::string_view B) { return A.View() == B; }
  friend std::ostream& operator<<(std::ostream& Out, const TReplyText& Text);

 private:
  std::string FOwned;
  std::string_view FLasting;  // set (non-null) for lasting bytes
};

}  // namespace portico::http
