// The formats of the Windows build: PNG through lodepng; there is no OpenEXR library for MinGW.
#include "cli/image_files.h"

namespace stratova::cli {

bool openExrSupported() {
  return false;
}

const ImageFormatHelp& imageFormatHelp() {
  static const ImageFormatHelp help{
      "PNG", ".png",
      "OUT must be a .png file: 8 bits for --bpc 8, 16 bits for --bpc 16 and 32 (32 is written\n"
      "as 16). This Windows build neither reads nor writes OpenEXR."};
  return help;
}

}  // namespace stratova::cli
