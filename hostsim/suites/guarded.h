// The module calls the host through tables of C functions. An exception thrown inside the host (no memory
// for a log entry, a name or an image) must not unwind into the module's frames: a module destructor that
// releases a suite would end the process. Each slot a table hands out is wrapped so that any exception
// becomes an error code: out of memory for std::bad_alloc, internal damage for anything else.
#pragma once

#include <new>
#include <type_traits>

#include "sdk/effect_api.h"

namespace stratova::hostsim {

template <auto Fn>
struct Guarded;

template <typename R, typename... Args, R (*Fn)(Args...)>
struct Guarded<Fn> {
  static_assert(std::is_integral_v<R>, "a guarded host function returns an error code");
  static R call(Args... args) noexcept {
    try {
      return Fn(args...);
    } catch (const std::bad_alloc&) {
      return static_cast<R>(PF_Err_OUT_OF_MEMORY);
    } catch (...) {
      return static_cast<R>(PF_Err_INTERNAL_STRUCT_DAMAGED);
    }
  }
};

// The function to put in a table slot for the host function Fn.
template <auto Fn>
inline constexpr auto guarded = &Guarded<Fn>::call;

}  // namespace stratova::hostsim
