# Writes OUTPUT, a C++ source holding the files of PAGE_DIR (the page's
# static files) as byte arrays with their paths and content types, for
# page_files.h. Run as: cmake -DPAGE_DIR=... -DOUTPUT=... -P embed_page.cmake
file(GLOB files RELATIVE "${PAGE_DIR}" "${PAGE_DIR}/*")
list(SORT files)
set(arrays "")
set(table "")
set(index 0)
foreach(name IN LISTS files)
  if(name MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(name MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  elseif(name MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  elseif(name MATCHES "\\.svg$")
    set(type "image/svg+xml")
  elseif(name MATCHES "\\.png$")
    set(type "image/png")
  else()
    message(FATAL_ERROR "embed_page.cmake: no content type for ${name}")
  endif()
  file(READ "${PAGE_DIR}/${name}" hex HEX)
  file(SIZE "${PAGE_DIR}/${name}" size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "const unsigned char file${index}[] = {\n    ${bytes}0};\n")
  string(APPEND table "    {\"/${name}\", \"${type}\", {reinterpret_cast<const char*>(file${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Made by embed_page.cmake from the page's files: do not edit.
#include \"web/page_files.h\"

namespace sim::web {
namespace {

${arrays}
const PageFile kFiles[] = {
${table}};

}  // namespace

const PageFile* find_page_file(std::string_view path) {
  if (path == \"/\") path = \"/index.html\";
  for (const PageFile& f : kFiles)
    if (f.path == path) return &f;
  return nullptr;
}

}  // namespace sim::web
")
# Only a changed source is written, so that nothing is rebuilt for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
