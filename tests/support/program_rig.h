// The whole program on the in-memory machine, for the tests of the driver: the machine with
// every service of a run, and RunProgram over it. Only the tests of src/main include it (they
// link the driver; the library of tests/support does not).
#pragma once

#include <string>
#include <vector>

#include "main/driver.h"
#include "support/rig.h"

namespace kestrane::testing {

struct ProgramRig : MachineRig {
  // The program's exit code for the command-line arguments after its name.
  int Run(const std::vector<std::string>& arguments) {
    return main::RunProgram({dos, children, expanded, memory, states}, arguments);
  }
};

}  // namespace kestrane::testing
