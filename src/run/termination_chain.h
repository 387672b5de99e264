// The termination chain: the handlers that run at every end of the run, the one registered
// last first. The driver registers the termination report at start-up, before anything
// else can register, so the report runs after every later handler (the swap release of an
// external move hands on to it). It lives here, below every subsystem, so that a lower
// layer can register a handler without knowing the driver.
//
// Each handler runs at most once: it is taken off the chain before it runs, so a handler
// that fails (its RunEnd reaches the caller of Run) is not run again, and calling Run once
// more goes on with the handlers still waiting.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace kestrane::run {

class TerminationChain {
 public:
  void Register(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }

  void Run() {
    while (!handlers_.empty()) {
      std::function<void()> handler = std::move(handlers_.back());
      handlers_.pop_back();
      handler();
    }
  }

 private:
  std::vector<std::function<void()>> handlers_;
};

}  // namespace kestrane::run
