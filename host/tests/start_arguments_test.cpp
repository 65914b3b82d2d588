/*
 * Checks how command line arguments become a start mode, first in process and then on the built
 * program. The first test feeds argument lists to readStartArguments and compares the kind, files,
 * login flag and problem text. The second goes through runProgram, which starts the executable in
 * a temporary home with a rebuilt environment and hands back exit code and output as a Ran.
 * Wording and exit codes are thus checked where a shell would see them.
 */
#include "host/start_arguments.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using Kind = StartArguments::Kind;

TEST(StartArguments, OptionsAreNeverFilesAndUnknownOnesAreRefused) {
  struct Case {
    QStringList arguments;
    Kind kind;
    QStringList files;
    bool login = false;
  };
  const QString refusedBogus =
      QStringLiteral("ombrel: unknown option --bogus\nTry \"ombrel --help\" for the options.");
  for (const auto& each : std::vector<Case>{
           {{}, Kind::run, {}},
           {{"a.jpg", "/b/c.png"}, Kind::run, {"a.jpg", "/b/c.png"}},
           {{"--help"}, Kind::help, {}},
           {{"-h", "a.jpg"}, Kind::help, {}},
           {{"--bogus", "--help"}, Kind::help, {}},
           {{"--version"}, Kind::version, {}},
           {{"a.jpg", "--bogus", "--version"}, Kind::version, {}},
           {{"--bogus"}, Kind::refused, {}},
           {{"a.jpg", "-x"}, Kind::refused, {"a.jpg"}},
           {{"--autostart"}, Kind::run, {}, true},
           // After "--" every argument is a file, also one that looks like an option.
           {{"--", "--help", "-b.jpg"}, Kind::run, {"--help", "-b.jpg"}},
       }) {
    const auto start = readStartArguments(each.arguments);
    const std::string name = each.arguments.join(' ').toStdString();
    EXPECT_EQ(start.kind, each.kind) << name;
    // Files count only for these two kinds. For help and version the table's empty list is not
    // compared, so the "-h a.jpg" row makes no claim about a.jpg.
    if (each.kind == Kind::run || each.kind == Kind::refused) {
      EXPECT_EQ(start.files, each.files) << name;
    }
    EXPECT_EQ(start.loginLaunch, each.login) << name;
  }
  // With two unknown options the message names the first one, --bogus, and not -x.
  EXPECT_EQ(readStartArguments({"--bogus", "-x"}).problem, refusedBogus);
  EXPECT_TRUE(readStartArguments({"--ui-gallery"}).gallery);
}

struct Ran {
  // Stays -1 unless the program ends by itself, so a crash or a failed start cannot pass for an
  // exit code of 0 or 2.
  int code = -1;
  QString out;
  QString err;
};

// The program itself, in a home of its own; without a desktop unless `desktop`.
Ran runProgram(const QStringList& arguments, bool desktop) {
  testing::TempDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The child inherits the test's environment, so the variables leading to a real display or
  // session bus are taken out first.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
    env.remove(QString::fromLatin1(name));
  if (desktop) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  const QString root = QString::fromStdString(home.path().string());
  env.insert(QStringLiteral("HOME"), root);
  for (const char* name :
       {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
    env.insert(QString::fromLatin1(name), root + QLatin1Char('/') + QString::fromLatin1(name));
  // Options already set are kept and joined with a colon: "a=1" becomes "a=1:suppressions=...".
  const QString leaks = env.value(QStringLiteral("LSAN_OPTIONS"));
  env.insert(QStringLiteral("LSAN_OPTIONS"), (leaks.isEmpty() ? QString() : leaks + ":") +
                                                 QStringLiteral("suppressions=" OMBREL_DRIVE_LEAKS));
  QProcess process;
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(root);
  process.start(QStringLiteral(OMBREL_DRIVEN_PROGRAM), arguments);
  Ran ran;
  // -1 waits without a time limit; false then means the program did not start, and the untouched
  // Ran with code -1 goes back.
  if (!process.waitForFinished(-1)) return ran;
  ran.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  ran.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  ran.err = QString::fromLocal8Bit(process.readAllStandardError());
  return ran;
}

TEST(StartArguments, TheProgramPrintsItsHelpAndVersionAndRefusesAnUnknownOption) {
  const Ran help = runProgram({"--help"}, false);
  EXPECT_EQ(help.code, 0) << help.err.toStdString();
  EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: ombrel [options] [files...]\n")))
      << help.out.toStdString();
  EXPECT_TRUE(help.out.contains(QStringLiteral("--version"))) << help.out.toStdString();

  const Ran version = runProgram({"--version"}, false);
  EXPECT_EQ(version.code, 0) << version.err.toStdString();
  EXPECT_EQ(version.out, QStringLiteral("Ombrel ") + programVersion() + QLatin1Char('\n'));
  // Without this, an empty version would satisfy the comparison above with "Ombrel " and a
  // newline.
  EXPECT_FALSE(programVersion().isEmpty());

  // It ends before any window or library: the home stays as it was.
  const Ran refused = runProgram({"--bogus", "photo.jpg"}, true);
  // The offscreen platform is set for this run, so the refusal is not owed to a missing display.
  EXPECT_EQ(refused.code, 2) << refused.err.toStdString();
  EXPECT_TRUE(refused.err.contains(QStringLiteral("ombrel: unknown option --bogus")))
      << refused.err.toStdString();
}

}  // namespace
}  // namespace ombrel
