// The two ways a stratova command can fail: bad usage or input (exit code 2) and a failed render (1).
#pragma once

#include <stdexcept>
#include <string>

namespace stratova::cli {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct RenderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace stratova::cli
