// Files named by the user are read only when they are regular files: a folder is named as one, a FIFO is not
// opened (its open would wait for a writer), and a device such as /dev/zero is not read without end.
#pragma once

#include <string>

namespace stratova::hostsim {

// Empty when `path` (UTF-8) names a regular file, symbolic links followed; otherwise why it is not one,
// worded to follow "path: ", such as "is a folder, not a file" or "cannot open: No such file or directory".
// It looks at the path without opening it.
std::string notARegularFile(const std::string& path);

}  // namespace stratova::hostsim
