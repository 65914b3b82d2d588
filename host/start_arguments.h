#pragma once

#include <QString>
#include <QStringList>

namespace ombrel {

// What one start of the program asks for, read from its arguments after Qt took out its own options.
struct StartArguments {
  enum class Kind { run, help, version, refused };
  Kind kind = Kind::run;
  // The arguments that name files, in order; after "--" every argument is one.
  QStringList files;
  bool loginLaunch = false;
  bool gallery = false;
  // Refused: the sentence to print, naming the option.
  QString problem;
};

// Options are the program's own (see helpText); any other argument that starts with "-" is refused, never
// taken for a file. "--help" or "--version" wins over whatever else is there.
StartArguments readStartArguments(const QStringList& arguments);
// The same on the raw command line, before Qt starts: only whether help or the version is asked for.
StartArguments::Kind earlyStartRequest(int argc, char** argv);

QString helpText();
// "Ombrel " + the version.
QString versionText();
QString programVersion();

}  // namespace ombrel
