/*
 * Classifies the path with std::filesystem::status, which follows symbolic links. Passing `ec`
 * turns failures into a none or not_found type rather than an exception, so a path that cannot be
 * looked at yields an empty string. The u8string conversion reads the bytes as UTF-8.
 */
#include "hostsim/regular_file.h"

#include <filesystem>

namespace stratova::hostsim {

std::string notARegularFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_type type = fs::status(fs::path(std::u8string(path.begin(), path.end())), ec).type();
  switch (type) {
    case fs::file_type::directory:
      return "is a folder, not a file";
    case fs::file_type::fifo:
      return "is a FIFO (named pipe), not a file";
    case fs::file_type::socket:
      return "is a socket, not a file";
    case fs::file_type::block:
    case fs::file_type::character:
      return "is a device, not a file";
    case fs::file_type::regular:
    case fs::file_type::not_found:
    case fs::file_type::none:
      return "";
    default:
      return "is not a regular file";
  }
}

}  // namespace stratova::hostsim
