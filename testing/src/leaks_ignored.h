#pragma once

// Within its scope, what this thread allocates is never reported as leaked. Only for Qt's own leaks that a
// test cannot avoid: Qt 6.4's own dialogs never free the textures of their icons.

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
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
  LeaksIgnored() = default;
#endif
  LeaksIgnored(const LeaksIgnored&) = delete;
  LeaksIgnored& operator=(const LeaksIgnored&) = delete;
};

}  // namespace ombrel::testing
