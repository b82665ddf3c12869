// Between image files and the host's pixels: straight or premultiplied colour, as the file holds it.
#pragma once

#include <cstdint>
#include <string>

#include "hostsim/host_image.h"
#include "imageio/image_files.h"

namespace stratova::cli {

// A file's pixels as the host keeps footage: premultiplied A, R, G, B floats. Given the decoded image
// to keep, its floats are reordered in place and handed over, so the source exists once.
hostsim::SourcePixels sourcePixelsOf(FileImage&& file, bool premultiplied);
hostsim::SourcePixels sourcePixelsOf(const FileImage& file, bool premultiplied);

// An image file decoded straight into an image of the host's in `depth`, at the file's size: the same
// pixels as HostImage::fromSource(sourcePixelsOf(readImageFile(path), premultiplied), depth), without the
// floats between. An image whose pixels would exceed `memoryLimit` bytes is refused (MemoryLimitError)
// before they are decoded. Throws UsageError for a file that cannot be read.
hostsim::HostImage readHostImage(const std::string& path, hostsim::BitDepth depth, bool premultiplied,
                                 uint64_t memoryLimit);

// A rendered image as a file's R, G, B, A rows, premultiplied or divided by alpha (0 where alpha is 0),
// read from the image as the writer asks for them; the image must outlive the rows.
ImageRows fileRowsOf(const hostsim::HostImage& image, bool premultiplied);

}  // namespace stratova::cli
