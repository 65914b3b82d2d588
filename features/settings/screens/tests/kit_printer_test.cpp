#include "features/settings/screens/kit_printer.h"
#include "features/settings/screens/recovery_key_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>

#include "features/library/originals/opened_folder.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::settings::kit_printer_test {

using namespace std::chrono_literals;

const Bytes kPage{'%', 'P', 'D', 'F', '-', 'k', 'i', 't'};

// The desktop as the test sets it: a print dialog or none, an outside viewer or none.
struct Desktop {
  std::optional<bool> dialog;
  bool viewer = true;
  Bytes printedBytes;
  std::vector<std::string> opened;
  std::vector<std::pair<std::string, bool>> toasts;
  bool failRender = false;
};

KitPrintParts partsFor(Desktop& desktop, const std::filesystem::path& cache, std::chrono::milliseconds life) {
  KitPrintParts parts;
  parts.cacheDir = cache;
  parts.render = [&desktop](const EmergencyKitFacts&) {
    if (desktop.failRender) throw std::runtime_error("render");
    return kPage;
  };
  parts.renderPicture = [](const EmergencyKitFacts&) { return Bytes{'P', 'N', 'G'}; };
  parts.print = [&desktop](int fd) -> QCoro::Task<std::optional<bool>> {
    if (desktop.dialog) {
      Bytes read(64);
      const ssize_t n = ::pread(fd, read.data(), read.size(), 0);
      read.resize(size_t(std::max<ssize_t>(n, 0)));
      desktop.printedBytes = read;
    }
    co_return desktop.dialog;
  };
  parts.openElsewhere = [&desktop](std::string path) -> QCoro::Task<bool> {
    desktop.opened.push_back(path);
    co_return desktop.viewer;
  };
  parts.toast = [&desktop](const std::string& text, bool error) { desktop.toasts.emplace_back(text, error); };
  parts.fileLifetime = life;
  return parts;
}

bool kitsLeft(const std::filesystem::path& cache) {
  const auto opened = library::openedFolder(cache);
  if (!std::filesystem::exists(opened)) return false;
  for (const auto& entry : std::filesystem::directory_iterator(opened))
    if (entry.path().filename().string().starts_with("kit-")) return true;
  return false;
}

TEST(KitPrinter, ThePrintDialogTakesItFromMemory) {
  testing::TempDir cache;
  Desktop desktop;
  desktop.dialog = true;
  KitPrinter printer(partsFor(desktop, cache.path(), 1h));
  bool done = false;
  [](KitPrinter& printer, bool& done) -> QCoro::Task<> {
    co_await printer.print({}, [] { return true; });
    done = true;
  }(printer, done);
  ASSERT_TRUE(testing::spinUntil([&] { return done; }));
  EXPECT_EQ(desktop.printedBytes, kPage);
  EXPECT_TRUE(desktop.opened.empty());
  EXPECT_FALSE(kitsLeft(cache.path())) << "nothing of the kit on disk";
  EXPECT_FALSE(printer.removalPending());
}

TEST(KitPrinter, WithoutADialogAPrivateFileThatGoes) {
  const struct {
    bool viewer;
    bool pageOpen;
    const char* toast;
  } cases[] = {
      {true, true,
       "Opened as a picture. Print it from there now: the file goes from this device in 5 minutes, or when "
       "you "
       "leave this screen."},
      {false, true, "No app here opens the page."},
      {true, false, nullptr},
  };
  for (const auto& c : cases) {
    testing::TempDir cache;
    Desktop desktop;
    desktop.viewer = c.viewer;
    KitPrinter printer(partsFor(desktop, cache.path(), 1h));
    bool done = false;
    [](KitPrinter& printer, bool& done, bool open) -> QCoro::Task<> {
      co_await printer.print({}, [open] { return open; });
      done = true;
    }(printer, done, c.pageOpen);
    ASSERT_TRUE(testing::spinUntil([&] { return done; }));
    ASSERT_EQ(desktop.opened.size(), 1u);
    if (!c.toast) {
      EXPECT_TRUE(desktop.toasts.empty());
      EXPECT_FALSE(kitsLeft(cache.path())) << "the page closed meanwhile: the file went at once";
      continue;
    }
    ASSERT_EQ(desktop.toasts.size(), 1u);
    EXPECT_EQ(desktop.toasts[0].first, c.toast);
    EXPECT_EQ(desktop.toasts[0].second, !c.viewer);
    EXPECT_TRUE(kitsLeft(cache.path()));
    EXPECT_TRUE(printer.removalPending());
    printer.pageClosed();
    EXPECT_FALSE(kitsLeft(cache.path()));
    EXPECT_FALSE(printer.removalPending());
  }
}

TEST(KitPrinter, TheTimerRemovesEveryKit) {
  testing::TempDir cache;
  Desktop desktop;
  // A short lifetime only so the removal comes soon; the test waits for the folders to go.
  KitPrinter printer(partsFor(desktop, cache.path(), 50ms));
  int done = 0;
  for (int i = 0; i < 2; ++i)
    [](KitPrinter& printer, int& done) -> QCoro::Task<> {
      co_await printer.print({}, [] { return true; });
      ++done;
    }(printer, done);
  ASSERT_TRUE(testing::spinUntil([&] { return done == 2; }));
  // Waits for the timer, not for the folders: when the first kit's timer fires while the second is being
  // written, it takes that file too, and the second print then starts the timer again for nothing left.
  ASSERT_TRUE(testing::spinUntil([&] { return !printer.removalPending(); }));
  EXPECT_FALSE(kitsLeft(cache.path()));
}

TEST(KitPrinter, AFailureIsToldAndLeavesNothing) {
  testing::TempDir cache;
  Desktop desktop;
  desktop.failRender = true;
  KitPrinter printer(partsFor(desktop, cache.path(), 1h));
  bool done = false;
  [](KitPrinter& printer, bool& done) -> QCoro::Task<> {
    co_await printer.print({}, [] { return true; });
    done = true;
  }(printer, done);
  ASSERT_TRUE(testing::spinUntil([&] { return done; }));
  ASSERT_EQ(desktop.toasts.size(), 1u);
  EXPECT_EQ(desktop.toasts[0], (std::pair<std::string, bool>{"Could not make the emergency kit.", true}));
  EXPECT_FALSE(kitsLeft(cache.path()));
}

}  // namespace ombrel::settings::kit_printer_test

namespace ombrel::settings::kit_printer_test {

TEST(RecoveryKit, ThePrintKnowsWhetherItsPageIsStillShown) {
  RecoveryKeyModel model([](const std::string&) { return std::optional<std::string>("alpha beta gamma"); },
                         {}, [](std::string, bool) {});
  std::function<bool()> pageOpen;
  QStringList printed;
  int closed = 0;
  model.setKit(
      [&](QStringList words, std::function<bool()> open) {
        printed = words;
        pageOpen = std::move(open);
      },
      [&] { ++closed; });
  model.printKit();
  EXPECT_TRUE(printed.isEmpty()) << "no words yet, no kit";
  model.prepare({{QStringLiteral("key"), QStringLiteral("k")}});
  model.printKit();
  EXPECT_EQ(printed, (QStringList{"alpha", "beta", "gamma"}));
  ASSERT_TRUE(pageOpen);
  EXPECT_TRUE(pageOpen());
  model.close();
  EXPECT_FALSE(pageOpen());
  EXPECT_EQ(closed, 1);
}

}  // namespace ombrel::settings::kit_printer_test
