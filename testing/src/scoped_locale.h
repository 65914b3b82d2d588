#pragma once

#include <clocale>
#include <string>

#ifdef QT_CORE_LIB
#include <QLocale>
#endif

namespace ombrel::testing {

// Runs a test under a German locale, the C library's (a decimal comma for printf and strtod) and, in a Qt
// test, Qt's default one too; puts both back when it goes. `active()` is false when the system lacks the
// locale (the locales-all package), so a test can fail with that reason rather than pass in "C".
class ScopedGermanLocale {
 public:
  ScopedGermanLocale() {
    if (const char* old = std::setlocale(LC_ALL, nullptr)) old_ = old;
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
#ifdef QT_CORE_LIB
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
#endif
  }
  ~ScopedGermanLocale() {
    std::setlocale(LC_ALL, old_.c_str());
#ifdef QT_CORE_LIB
    QLocale::setDefault(oldQt_);
#endif
  }
  ScopedGermanLocale(const ScopedGermanLocale&) = delete;
  ScopedGermanLocale& operator=(const ScopedGermanLocale&) = delete;

  bool active() const {
    return active_;
  }

 private:
  std::string old_ = "C";
  bool active_ = false;
#ifdef QT_CORE_LIB
  QLocale oldQt_;
#endif
};

}  // namespace ombrel::testing
