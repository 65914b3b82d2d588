/*
 * Reads the program's own command line options and holds the texts printed for help and version. A
 * first scan, earlyStartRequest, works on the raw C strings, while readStartArguments later reads
 * the whole list into a StartArguments. Both go through the same two predicates, so they agree on
 * how help and version are spelt, and both stop looking for options at the first "--".
 */
#include "host/start_arguments.h"

#include <cstring>

#include "core/ui/gallery.h"
#include "host/login_item.h"

namespace ombrel {
namespace {

bool asksForHelp(const QString& argument) {
  return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}

bool asksForVersion(const QString& argument) {
  return argument == QLatin1String("--version");
}

StartArguments only(StartArguments::Kind kind) {
  StartArguments start;
  start.kind = kind;
  return start;
}

}  // namespace

// The list must come without the program's name: the loop skips nothing, so a leading "ombrel"
// would land in files.
StartArguments readStartArguments(const QStringList& arguments) {
  StartArguments start;
  bool options = true, help = false, version = false;
  for (const QString& argument : arguments) {
    if (options && argument == QLatin1String("--")) {
      // Only the first "--" is swallowed. A second one meets options == false and is taken as a
      // file.
      options = false;
    } else if (!options || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
      if (!argument.isEmpty()) start.files << argument;
    } else if (asksForHelp(argument)) {
      help = true;
    } else if (asksForVersion(argument)) {
      version = true;
    } else if (argument == QLatin1String(LoginItem::kLoginLaunchArgument)) {
      start.loginLaunch = true;
    } else if (argument == QLatin1String(galleryFlag)) {
      start.gallery = true;
    } else if (start.problem.isEmpty()) {
      // Only the first unknown option is named, but the loop goes on, since a later "--help" still
      // has to win over it.
      start.problem =
          QStringLiteral("ombrel: unknown option %1\nTry \"ombrel --help\" for the options.").arg(argument);
    }
  }
  // The result is built afresh, so files and flags gathered so far are dropped. Help is tested
  // first: "--version --help" gives help.
  if (help) return only(StartArguments::Kind::help);
  if (version) return only(StartArguments::Kind::version);
  if (!start.problem.isEmpty()) start.kind = StartArguments::Kind::refused;
  return start;
}

StartArguments::Kind earlyStartRequest(int argc, char** argv) {
  auto kind = StartArguments::Kind::run;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    const QString argument = QString::fromLocal8Bit(argv[i]);
    // Nothing outranks help, so it returns at once, while version is only remembered in case
    // "--help" follows.
    if (asksForHelp(argument)) return StartArguments::Kind::help;
    if (asksForVersion(argument)) kind = StartArguments::Kind::version;
  }
  return kind;
}

QString programVersion() {
  return QStringLiteral(OMBREL_VERSION);
}

QString versionText() {
  return QStringLiteral("Ombrel ") + programVersion();
}

QString helpText() {
  return QStringLiteral(
      "Usage: ombrel [options] [files...]\n"
      "Ombrel, a private photo library. Files given open in Ombrel, in the running one if there is one.\n"
      "\n"
      "Options:\n"
      "  -h, --help        Show this help and end.\n"
      "  --version         Show the version and end.\n"
      "  --autostart       Start as at login: with keep-running on and a tray, without the window.\n"
      "  --drain           Finish the queued uploads without a window, then end (the hourly run).\n"
      "  --monthly-check   Check the library's storage without a window, then end.\n"
      "  --                Every argument after it is a file.\n");
}

}  // namespace ombrel
