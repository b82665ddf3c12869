// Whether a frame's file is already written, as --skip-existing asks before and again right before each
// frame renders (so that processes given the same frames leave out what another has finished meanwhile).
#pragma once

#include <string>

namespace stratova::cli {

// A regular file (or a link to one) with something in it is a written frame: files are written under a
// temporary name and renamed, so a file under its final name is complete. A folder, a FIFO, a device or an
// empty file is not. Throws UsageError naming the path when it cannot be examined (a folder on the way
// without permission, a loop of links).
bool isWrittenFrame(const std::string& path);

}  // namespace stratova::cli
