/*
 * Passes every argument but the program name to runStratova and exits with the code it returns.
 */
#include <iostream>

#include "cli/stratova_app.h"

int main(int argc, char** argv) {
  return stratova::cli::runStratova(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
