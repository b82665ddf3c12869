// The `stratova` command line: parses the arguments and runs the subcommand. Exit codes: 0 success, 2 bad
// usage or input, 1 a failed render.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace stratova::cli {

int runStratova(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace stratova::cli
