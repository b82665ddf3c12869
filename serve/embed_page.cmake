# Writes OUTPUT, a C++ file defining pageAssets() with the bytes of each file in FILES (a |-list): text as a
# raw string literal, WebAssembly as escaped bytes. index.html is served at "/", the others under their own
# names.
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
foreach(file ${FILES})
  get_filename_component(name "${file}" NAME)
  get_filename_component(ext "${file}" LAST_EXT)
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(ext STREQUAL ".wasm")
    set(type "application/wasm")
  else()
    set(type "text/css; charset=utf-8")
  endif()
  if(name STREQUAL "index.html")
    set(name "")
  endif()
  if(ext STREQUAL ".wasm")
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
    string(APPEND body "    {\"/${name}\", \"${type}\", std::string_view(\"${escaped}\", ${size})},\n")
    continue()
  endif()
  file(READ "${file}" text)
  string(FIND "${text}" ")page_asset\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} contains the literal's closing delimiter")
  endif()
  string(APPEND body "    {\"/${name}\", \"${type}\", R\"page_asset(${text})page_asset\"},\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Generated from serve/page/ and the WebAssembly build by serve/embed_page.cmake.
#include \"serve/page_assets.h\"

namespace stratova::cli {

std::span<const PageAsset> pageAssets() {
  static constexpr PageAsset kAssets[] = {
${body}  };
  return kAssets;
}

}  // namespace stratova::cli
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
