// Files named by the user are read only when they are regular files: a folder is named as one, a FIFO is not
// opened (its open would wait for a writer), and a device such as /dev/zero is not read without end.
#pragma once

#include <string>

namespace stratova::hostsim {

// Why `path` (UTF-8), symbolic links followed, names something other than a regular file, worded to follow
// "path: " ("is a folder, not a file"); empty for a regular file, and for a path that cannot be looked at
// (missing, or no permission), whose open then gives the system's own reason. It does not open the path.
std::string notARegularFile(const std::string& path);

}  // namespace stratova::hostsim
