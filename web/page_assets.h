// The page's files, built into the program (web/page/ holds them as they are edited; the
// build writes their bytes into a source file): nothing is read from the disk or fetched
// from another host when the page is served.
#pragma once

#include <string_view>

namespace portico::web {

struct TPageAsset {
  std::string_view Path;          // as requested: "/", "/app.js", "/style.css", "/favicon.svg"
  std::string_view Content_Type;  // the whole header value
  std::string_view Bytes;
};

// The asset served at Path; nullptr for any other path.
const TPageAsset* FindPageAsset(std::string_view Path);

}  // namespace portico::web
