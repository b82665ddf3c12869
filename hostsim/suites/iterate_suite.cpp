#include <atomic>

#include "hostsim/host.h"
#include "hostsim/suites/guarded.h"
#include "hostsim/suites/published_suite.h"
#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

namespace {

// Runs every iteration on the host's render threads; the first error a call returns is the result. With the
// interrupt fault on, only the first half runs and the fault's error is the result.
PF_Err iterateGeneric(A_long iterations, void* refcon, PF_Err (*fn)(void*, A_long, A_long, A_long)) {
  if (fn == nullptr || iterations < 0) return PF_Err_BAD_CALLBACK_PARAM;
  SimulatedHost& host = SimulatedHost::active();
  const PF_Err interrupt = host.faults().iterateError;
  std::atomic<PF_Err> result{interrupt};
  host.renderThreads().run(iterations, [&](int thread, int i) {
    if (interrupt != PF_Err_NONE && i >= iterations / 2) return;
    const PF_Err err = fn(refcon, thread, i, iterations);
    PF_Err none = PF_Err_NONE;
    if (err != PF_Err_NONE) result.compare_exchange_strong(none, err);
  });
  return result.load();
}

}  // namespace

const void* iterate8Suite1() {
  static const PublishedSuite<PF_Iterate8Suite1, 5> suite([] {
    PF_Iterate8Suite1 s{};
    s.iterate_generic = guarded<iterateGeneric>;
    return s;
  }());
  return suite.table();
}

}  // namespace stratova::hostsim
