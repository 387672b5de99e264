// The program's entry: the POSIX host and the command line for one run.
#include <string>
#include <vector>

#include "main/driver.h"
#include "platform/posix_dos.h"

int main(int argc, char** argv) {
  kestrane::platform::PosixDos dos;
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return kestrane::main::RunProgram(dos, arguments);
}
