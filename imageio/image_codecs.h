// The codecs behind image_files: one implementation per platform's libraries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "imageio/image_files.h"
#include "imageio/temporary_file.h"
#include "imageio/tool_errors.h"

namespace stratova::cli {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;
FilePtr openFile(const std::string& path, const char* mode, const std::string& shownAs);

// A file being written, every step checked: the first failure's reason (errno) is kept, and close() flushes,
// closes and throws RenderError naming `shownAs` with that reason ("No space left on device").
class FileWriter {
 public:
  // Writes through the temporary file's own descriptor (a copy of it, closed by close()): the file is never
  // opened again by its name. Throws RenderError.
  FileWriter(const TemporaryFile& file, const std::string& shownAs);
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  FILE* file() const { return file_.get(); }
  // Writes all of `data`; false when this or an earlier step failed.
  bool write(const void* data, size_t size) { return check(std::fwrite(data, 1, size, file_.get()) == size); }
  // Records errno when `ok` is false (a step done on file() directly); returns whether no step has failed.
  bool check(bool ok);
  bool failed() const { return error_ != 0; }
  [[noreturn]] void throwFailure() const;
  void close();

 private:
  FilePtr file_;
  std::string shownAs_;
  int error_ = 0;
};
// Deflate turns at most 2 bits into 258 bytes, so compressed data holds at most 1032 times its size: a
// short file cannot hold a huge picture.
inline constexpr uint64_t kMaxDeflateRatio = 1032;

// Refuses an image without area or larger than the host's limit, naming the file.
inline void checkImageSize(const std::string& path, long long width, long long height) {
  if (width < 1 || height < 1) throw UsageError(path + ": the image is empty");
  if (width > kMaxImageSide || height > kMaxImageSide)
    throw UsageError(path + ": " + std::to_string(width) + " x " + std::to_string(height) +
                     " is larger than the host's limit of 30000 x 30000");
}

// `file` is positioned after the 8-byte signature. The rows go to `rows`, whose start() may refuse the
// image before any pixel is decoded.
void readPng(const std::string& path, FILE* file, DecodedRows& rows);
void readExr(const std::string& path, DecodedRows& rows);
// The same files' sizes, with the claims checked as the readers check them, from their headers alone.
ImageHeader readPngHeader(const std::string& path, FILE* file);
ImageHeader readExrHeader(const std::string& path);
// Write `file` (a temporary file); errors name `target`, the path the user gave.
void writePng(const TemporaryFile& file, const std::string& target, const ImageRows& image, int bits);
void writeExr(const TemporaryFile& file, const std::string& target, const ImageRows& image, int bits);

}  // namespace stratova::cli
