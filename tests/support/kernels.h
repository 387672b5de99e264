// The forms of the block passes (logscan::Kernel) that the tests run: each that this machine
// has, so that a fast path is proven against the plain rules on every kernel it has, here on
// whichever machine the tests run (an arm64 one has only the plain form).
#pragma once

#include <string>
#include <vector>

#include "logscan/byte_search.h"

namespace kestrane::testing {

// Plain, SSE2 and AVX2, those of them that the machine has; never Widest or None.
[[nodiscard]] inline std::vector<logscan::Kernel> MachineKernels() {
  std::vector<logscan::Kernel> kernels;
  for (const logscan::Kernel kernel :
       {logscan::Kernel::Plain, logscan::Kernel::Sse2, logscan::Kernel::Avx2}) {
    if (logscan::HasKernel(kernel)) {
      kernels.push_back(kernel);
    }
  }
  return kernels;
}

// The kernel's name, for a test's trace.
[[nodiscard]] inline std::string KernelName(logscan::Kernel kernel) {
  switch (kernel) {
    case logscan::Kernel::Plain:
      return "plain";
    case logscan::Kernel::Sse2:
      return "SSE2";
    case logscan::Kernel::Avx2:
      return "AVX2";
    case logscan::Kernel::None:
      return "no pass";
    case logscan::Kernel::Widest:
      break;
  }
  return "widest";
}

}  // namespace kestrane::testing
