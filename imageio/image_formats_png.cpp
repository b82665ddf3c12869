// The formats of the Windows build: PNG through lodepng; there is no OpenEXR library for MinGW.
#include "imageio/image_files.h"

namespace stratova::cli {

bool openExrSupported() {
  return false;
}

const ImageFormatHelp& imageFormatHelp() {
  static const ImageFormatHelp help{
      "PNG", ".png",
      "Still images: .png only (8 or 16\n"
      "bits; --bpc 32 is written as 16): this Windows build has no OpenEXR library and neither\n"
      "reads nor writes .exr."};
  return help;
}

}  // namespace stratova::cli
