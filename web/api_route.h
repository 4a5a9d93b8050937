// Finding the API route that answers a path, and the methods a path is served with.
#pragma once

#include "web/web_exchange.h"

#include <string>
#include <string_view>
#include <vector>

namespace portico::web {

// Whether Path ("/api/devices/7/commands", without its query) matches Pattern
// ("/api/devices/{id}/commands"): as many segments, each equal but "{id}", which takes
// any non-empty segment. Id gets that segment percent-decoded ("+" stays "+"); it is
// left empty when the pattern has none.
bool MatchRoute(std::string_view Pattern, std::string_view Path, std::string& Id);

// The first of Routes for Method and Path (HEAD served by a GET route); null when none.
const TApiRoute* FindRoute(const std::vector<TApiRoute>& Routes, std::string_view Method,
                           std::string_view Path, std::string& Id);

// The methods Path is served with, as a 405's Allow lists them: GET and HEAD first when
// Get_Served (the page serves the path itself), then those of Routes, GET bringing HEAD
// after it, each method once, in the routes' order ("GET, HEAD, DELETE"). Empty when
// neither serves Path.
std::string AllowedMethods(const std::vector<TApiRoute>& Routes, std::string_view Path,
                           bool Get_Served = false);

}  // namespace portico::web
