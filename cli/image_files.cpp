/*
 * Opens, checks, reads and writes image files. Reading picks the codec from the file's leading
 * bytes, and writing picks it from the lowercased extension. A write goes to a temporary file in
 * the target's folder, which is then renamed over the target and deleted on any failure.
 */
#include "cli/image_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "cli/cli_error.h"
#include "cli/image_codecs.h"
#include "cli/utf8_path.h"

#if defined(_WIN32)
#include "hostsim/windows_text.h"
#endif

namespace stratova::cli {

// Opens a file; errors name it as `shownAs` (the path the user gave, not a temporary one).
FilePtr openFile(const std::string& path, const char* mode, const std::string& shownAs) {
#if defined(_WIN32)
  // The UTF-8 path is widened so Windows opens names in any script.
  FILE* f = _wfopen(hostsim::widen(path).c_str(), hostsim::widen(mode).c_str());  // any characters
#else
  FILE* f = std::fopen(path.c_str(), mode);
#endif
  if (f == nullptr) throw UsageError(shownAs + ": cannot open: " + std::strerror(errno));
  // The returned handle closes the file with fclose when it goes out of scope.
  return FilePtr(f, std::fclose);
}

void checkImageSize(const std::string& path, long long width, long long height) {
  if (width < 1 || height < 1) throw UsageError(path + ": the image is empty");
  if (width > kMaxImageSide || height > kMaxImageSide)
    throw UsageError(path + ": " + std::to_string(width) + " x " + std::to_string(height) +
                     " is larger than the host's limit of 30000 x 30000");
}

uint16_t quantizeChannel(float v, double fullScale) {
  // NaN becomes 0, and other values clamp to 0 to 1 before scaling. For example, 1.2 at full scale
  // 65535 gives 65535.
  const double c = std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), 0.0, 1.0);
  return static_cast<uint16_t>(std::lround(c * fullScale));
}

namespace {

bool isPngSignature(const unsigned char* bytes) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return std::memcmp(bytes, kSignature, 8) == 0;
}

std::string lowerExtension(const std::string& path) {
  std::string ext = utf8Of(pathFromUtf8(path).extension());
  // Lowercasing lets .PNG and .Exr match.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace

FileFormat outputFormatFor(const std::string& path) {
  const std::string ext = lowerExtension(path);
  if (ext == ".png") return FileFormat::Png;
  if (ext == ".exr") {
    if (!openExrSupported())
      throw UsageError(path +
                       ": this build cannot write OpenEXR (there is no OpenEXR library for it); use .png");
    return FileFormat::Exr;
  }
  throw UsageError(path + ": unsupported output extension '" + ext + "' (use " +
                   imageFormatHelp().outputExtensions + ")");
}

FileImage readImageFile(const std::string& path) {
  std::error_code ec;
  // The error code keeps a failed status check from throwing; the open below reports it instead.
  if (std::filesystem::is_directory(pathFromUtf8(path), ec))
    throw UsageError(path + ": is a folder, not an image");
  FilePtr file = openFile(path, "rb", path);
  unsigned char signature[8] = {};
  // Files shorter than the bytes each test needs fall through to the final error.
  const size_t n = std::fread(signature, 1, sizeof signature, file.get());
  if (n == 8 && isPngSignature(signature)) return readPng(path, file.get());
  if (n >= 4 && signature[0] == 0x76 && signature[1] == 0x2f && signature[2] == 0x31 &&
      signature[3] == 0x01) {
    // Closes this handle before readExr, which takes only the path.
    file.reset();
    return readExr(path);
  }
  throw UsageError(path + ": not a PNG or OpenEXR image");
}

void writeImageFile(const std::string& path, const FileImage& image, int bits) {
  const FileFormat format = outputFormatFor(path);
  const std::filesystem::path target = pathFromUtf8(path);
  std::filesystem::path temporary = target;
  // The temporary name is the file name plus .tmp and a random number in the same folder, so the
  // rename stays on one filesystem.
  temporary.replace_filename(
      pathFromUtf8(utf8Of(target.filename()).append(".tmp").append(std::to_string(std::random_device{}()))));
  try {
    if (format == FileFormat::Png) {
      writePng(utf8Of(temporary), path, image, bits);
    } else {
      writeExr(utf8Of(temporary), path, image, bits);
    }
    std::filesystem::rename(temporary, target);
  } catch (const std::filesystem::filesystem_error& e) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw UsageError(path + ": cannot write: " + e.code().message());
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
}

}  // namespace stratova::cli
