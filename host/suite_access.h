// The two ways the module obtains host suites. Both release what they acquired by construction.
//
// ScopedSuite: acquired directly for one use; a missing suite is tolerated (get() is null) and the
// caller skips what needed it.
// SuiteLoader: for operations that cannot do without their suites; a missing one is raised as the host
// error PF_Err_BAD_CALLBACK_PARAM, and every suite held is released as the error leaves.
#pragma once

#include <array>
#include <cstring>

#include "sdk/suites.h"

namespace stratova {

// A host error code raised as an exception; the entry point returns it as the command's result.
using HostError = PF_Err;

template <typename Suite>
class ScopedSuite {
 public:
  ScopedSuite(SPBasicSuite* basic, const char* name, int32_t version)
      : basic_(basic), name_(name), version_(version) {
    if (basic_ == nullptr || basic_->AcquireSuite == nullptr) return;
    const void* p = nullptr;
    basic_->AcquireSuite(name_, version_, &p);  // the return code is not needed: the pointer decides
    suite_ = static_cast<const Suite*>(p);
  }
  ~ScopedSuite() { reset(); }
  // Releases the suite now (for callers that release several in a stated order).
  void reset() {
    if (suite_ != nullptr) basic_->ReleaseSuite(name_, version_);
    suite_ = nullptr;
  }
  ScopedSuite(const ScopedSuite&) = delete;
  ScopedSuite& operator=(const ScopedSuite&) = delete;

  const Suite* get() const { return suite_; }
  const Suite* operator->() const { return suite_; }
  explicit operator bool() const { return suite_ != nullptr; }

 private:
  SPBasicSuite* basic_;
  const char* name_;
  int32_t version_;
  const Suite* suite_ = nullptr;
};

class SuiteLoader {
 public:
  explicit SuiteLoader(SPBasicSuite* basic) : basic_(basic) {
    if (basic_ == nullptr || basic_->AcquireSuite == nullptr || basic_->ReleaseSuite == nullptr)
      throw HostError{PF_Err_BAD_CALLBACK_PARAM};
  }
  ~SuiteLoader() {
    for (int i = held_ - 1; i >= 0; --i) basic_->ReleaseSuite(entries_[i].name, entries_[i].version);
  }
  SuiteLoader(const SuiteLoader&) = delete;
  SuiteLoader& operator=(const SuiteLoader&) = delete;

  // The suite, acquired on first use and kept until the loader is destroyed.
  template <typename Suite>
  const Suite* get(const char* name, int32_t version) {
    for (int i = 0; i < held_; ++i)
      if (entries_[i].version == version && std::strcmp(entries_[i].name, name) == 0)
        return static_cast<const Suite*>(entries_[i].suite);
    if (held_ == static_cast<int>(entries_.size())) throw HostError{PF_Err_INTERNAL_STRUCT_DAMAGED};
    const void* p = nullptr;
    const SPErr err = basic_->AcquireSuite(name, version, &p);
    if (err != kSPNoError || p == nullptr) {
      if (p != nullptr) basic_->ReleaseSuite(name, version);
      throw HostError{PF_Err_BAD_CALLBACK_PARAM};
    }
    entries_[held_++] = {name, version, p};
    return static_cast<const Suite*>(p);
  }

 private:
  struct Entry {
    const char* name;
    int32_t version;
    const void* suite;
  };
  SPBasicSuite* basic_;
  std::array<Entry, 8> entries_{};
  int held_ = 0;
};

}  // namespace stratova
