/*
 * Tells whether an output file already holds a frame, turning errors while examining it into a
 * UsageError that names the path.
 */
#include "imageio/written_frame.h"

#include <cstdint>
#include <filesystem>

#include "imageio/tool_errors.h"
#include "imageio/utf8_path.h"

namespace stratova::cli {

bool isWrittenFrame(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path file = pathFromUtf8(path);
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  // A missing file is simply not written, whatever ec holds, so it never throws.
  if (status.type() == fs::file_type::not_found) return false;
  if (!ec && fs::is_regular_file(status)) {
    const std::uintmax_t size = fs::file_size(file, ec);
    if (!ec) return size > 0;
  }
  if (ec)
    throw UsageError("--skip-existing: cannot tell whether " + path + " is already written: " + ec.message());
  return false;
}

}  // namespace stratova::cli
