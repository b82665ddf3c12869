// A suite table as the simulated host hands it out: every slot the published version of the suite has.
// The slots this host implements hold its functions; every other slot holds a trap that stops the process
// with a message, so a module calling a function at the wrong slot fails loudly instead of jumping into
// another function.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

#include "sdk/suites.h"

namespace stratova::hostsim {

// Reports a call into a slot this host does not implement and aborts.
void unimplementedSuiteSlot();

template <typename Declared, size_t kSlots>
class PublishedSuite {
 public:
  static constexpr size_t kDeclaredSlots = sizeof(Declared) / sizeof(UnusedSlot);
  static_assert(sizeof(Declared) % sizeof(UnusedSlot) == 0 && kDeclaredSlots <= kSlots);

  // `implemented` holds this host's functions; its null slots stay traps.
  explicit PublishedSuite(const Declared& implemented) {
    slots_.fill(&unimplementedSuiteSlot);
    std::array<UnusedSlot, kDeclaredSlots> given;
    std::memcpy(given.data(), &implemented, sizeof(Declared));
    for (size_t i = 0; i < kDeclaredSlots; ++i)
      if (given[i] != nullptr) slots_[i] = given[i];
  }

  const void* table() const { return slots_.data(); }

 private:
  std::array<UnusedSlot, kSlots> slots_;
};

}  // namespace stratova::hostsim
