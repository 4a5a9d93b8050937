# Writes the page's files into a C++ source as byte arrays, with the path each is served at
# ("/" for index.html, "/NAME" for the others) and its media type (by its extension), so
# that the program serves them without reading any file.
#
#   cmake -DOUTPUT=out.cpp -DFILES="a/index.html;a/app.js;a/style.css" -P embed_page.cmake
set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  get_filename_component(extension "${file}" LAST_EXT)
  if(name STREQUAL "index.html")
    set(served_path "/")
  else()
    set(served_path "/${name}")
  endif()
  if(extension STREQUAL ".html")
    set(content_type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".js")
    set(content_type "text/javascript; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(content_type "text/css; charset=utf-8")
  elseif(extension STREQUAL ".svg")
    set(content_type "image/svg+xml")
  else()
    message(FATAL_ERROR "embed_page: no media type for ${file}")
  endif()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Lines of 16 bytes keep the generated file readable in a compiler's diagnostics.
  string(REPEAT "[0-9a-f]" 32 line_of_hex)
  string(REGEX REPLACE "(${line_of_hex})" "\\1\n    " hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "constexpr char Asset_${index}[] = {\n    ${bytes}};\n")
  string(APPEND entries
    "    {\"${served_path}\", \"${content_type}\", std::string_view(Asset_${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}" "// Written by web/embed_page.cmake from web/page/: do not edit.
#include \"web/page_assets.h\"

namespace portico::web {
namespace {

${arrays}
constexpr TPageAsset Assets[] = {
${entries}};

}  // namespace

const TPageAsset* FindPageAsset(std::string_view Path) {
  for (const TPageAsset& Asset : Assets)
    if (Asset.Path == Path) return &Asset;
  return nullptr;
}

}  // namespace portico::web
")
