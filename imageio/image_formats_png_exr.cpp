// The formats of the libpng and OpenEXR codec build.
#include "imageio/image_files.h"

namespace stratova::cli {

bool openExrSupported() {
  return true;
}

const ImageFormatHelp& imageFormatHelp() {
  static const ImageFormatHelp help{"PNG or OpenEXR", ".png or .exr",
                                    "Still images: .png (8 or 16 bits;\n"
                                    "--bpc 32 is written as 16) or .exr (half, float for --bpc 32)."};
  return help;
}

}  // namespace stratova::cli
