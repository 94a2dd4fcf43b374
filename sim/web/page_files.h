// The page's static files, built into the program (embed_page.cmake turns
// page/ into a C++ source), so that serving needs no installed folder and
// no request can reach the file system.
#pragma once

#include <string_view>

namespace sim::web {

struct PageFile {
  std::string_view path;  // "/index.html", "/board.js", ...
  std::string_view content_type;
  std::string_view body;
};

// The file at a request's path ("/" is "/index.html"), or null.
const PageFile* find_page_file(std::string_view path);

}  // namespace sim::web
