#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>

#include "hostsim/host.h"
#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

namespace {

// Runs every iteration on the host's render threads; the first error a call returns is the result.
PF_Err iterateGeneric(A_long iterations, void* refcon, PF_Err (*fn)(void*, A_long, A_long, A_long)) {
  if (fn == nullptr || iterations < 0) return PF_Err_BAD_CALLBACK_PARAM;
  std::atomic<PF_Err> result{PF_Err_NONE};
  SimulatedHost::active().renderThreads().execute([&] {
    tbb::parallel_for(tbb::blocked_range<A_long>(0, iterations, 1),
                      [&](const tbb::blocked_range<A_long>& range) {
                        const A_long thread = tbb::this_task_arena::current_thread_index();
                        for (A_long i = range.begin(); i != range.end(); ++i) {
                          const PF_Err err = fn(refcon, thread, i, iterations);
                          PF_Err none = PF_Err_NONE;
                          if (err != PF_Err_NONE) result.compare_exchange_strong(none, err);
                        }
                      });
  });
  return result.load();
}

}  // namespace

const PF_Iterate8Suite1& iterateSuite() {
  static const PF_Iterate8Suite1 suite{iterateGeneric};
  return suite;
}

}  // namespace stratova::hostsim
