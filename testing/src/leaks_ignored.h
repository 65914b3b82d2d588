#pragma once

// Within its scope, what this thread allocates is never reported as leaked. Only for Qt's own leaks that a
// test cannot avoid: Qt 6.4's own dialogs never free the textures of their icons.

// GCC says so with a macro, clang with a feature test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OMBREL_ADDRESS_SANITIZER 1
#endif
#endif
#if (defined(__SANITIZE_ADDRESS__) || defined(OMBREL_ADDRESS_SANITIZER)) && \
    __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define OMBREL_LEAK_CHECKS 1
#endif

namespace ombrel::testing {

class LeaksIgnored {
 public:
#ifdef OMBREL_LEAK_CHECKS
  LeaksIgnored() {
    __lsan_disable();
  }
  ~LeaksIgnored() {
    __lsan_enable();
  }
#else
  // Not defaulted, so that a scope holding one is no unused variable.
  LeaksIgnored() {}
  ~LeaksIgnored() {}
#endif
  LeaksIgnored(const LeaksIgnored&) = delete;
  LeaksIgnored& operator=(const LeaksIgnored&) = delete;
};

}  // namespace ombrel::testing
