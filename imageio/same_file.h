// Whether a render's output is one of the files it reads, under any spelling of either path.
#pragma once

#include <string>
#include <vector>

namespace stratova::cli {

struct InputFile {
  std::string path;
  std::string role;  // what the file is to the render, for messages: "the source", "--input", ...
};

// Refuses (UsageError naming both) an output of -o that is the same file as an input: the same path or
// another spelling of it ("./a.png", "dir/../a.png", a path through a linked folder or a bind mount), a
// symbolic link to it, or a hard link of it. Every output is compared with every input by identity (device
// and inode): the files' own when they exist, and their folders' with their names, for a file not yet
// written in an input's folder reached by another path.
void refuseOutputsAmongInputs(const std::vector<std::string>& outputs, const std::vector<InputFile>& inputs);

}  // namespace stratova::cli
