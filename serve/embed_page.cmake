# Writes OUTPUT, a C++ file defining pageAssets() with the text of each file in FILES (a |-list) as a raw
# string literal. index.html is served at "/", the others under their own names.
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
foreach(file ${FILES})
  file(READ "${file}" text)
  get_filename_component(name "${file}" NAME)
  get_filename_component(ext "${file}" LAST_EXT)
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  else()
    set(type "text/css; charset=utf-8")
  endif()
  if(name STREQUAL "index.html")
    set(name "")
  endif()
  string(FIND "${text}" ")page_asset\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} contains the literal's closing delimiter")
  endif()
  string(APPEND body "    {\"/${name}\", \"${type}\", R\"page_asset(${text})page_asset\"},\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Generated from serve/page/ by serve/embed_page.cmake.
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
