/*
 * Answers the app's calls for trashing files and for choosing them, the latter through the desktop
 * portal on D-Bus. For a chooser call, handle() passes a callback to PortalFolderChooser, whose
 * ask() sends the request and leaves a PortalRequest waiting for the portal's signal. That
 * callback gets no value when the portal failed, an empty list when the person cancelled, and
 * otherwise the chosen paths. Trash calls go to a queue, and their outcome is sent back as a map.
 */
#include "host/file_trash_channel.h"

#include <pwd.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>
#include <memory>

// The portal's file filters, a(sa(us)) on the bus: a name and its patterns, each a kind (0: a glob) and text.
struct PortalPattern {
  uint kind = 0;
  QString text;
};
struct PortalFilter {
  QString name;
  QList<PortalPattern> patterns;
};
// Lets a QVariant hold these types, as chooseFiles needs. Registering them for D-Bus is a separate
// step done there.
Q_DECLARE_METATYPE(PortalPattern)
Q_DECLARE_METATYPE(PortalFilter)
Q_DECLARE_METATYPE(QList<PortalFilter>)

QDBusArgument& operator<<(QDBusArgument& argument, const PortalPattern& pattern) {
  argument.beginStructure();
  // The order of the fields makes the signature (us), so it must match the reading operator and
  // the portal's layout.
  argument << pattern.kind << pattern.text;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalPattern& pattern) {
  argument.beginStructure();
  argument >> pattern.kind >> pattern.text;
  argument.endStructure();
  return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const PortalFilter& filter) {
  argument.beginStructure();
  // Gives (sa(us)): the patterns are written through the operator above.
  argument << filter.name << filter.patterns;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFilter& filter) {
  argument.beginStructure();
  argument >> filter.name >> filter.patterns;
  argument.endStructure();
  return argument;
}

namespace ombrel {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Waits for the portal's answer to one request, then goes.
class PortalRequest : public QObject {
  Q_OBJECT

 public:
  PortalRequest(QDBusConnection bus, std::function<void(std::optional<QStringList>)> done)
      : bus_(std::move(bus)), done_(std::move(done)) {}

  void listen(const QString& path) {
    // The portal's reply often names the path ask() already listens on, and then there is nothing
    // to add.
    if (listening_.contains(path)) return;
    listening_ << path;
    bus_.connect(QString(), path, QStringLiteral("org.freedesktop.portal.Request"),
                 QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
  }

  void finish(std::optional<QStringList> paths) {
    // An empty `done_` means that the answer was already given, so a failed reply and a signal
    // cannot both answer.
    if (!done_) return;
    for (const QString& path : listening_) {
      bus_.disconnect(QString(), path, QStringLiteral("org.freedesktop.portal.Request"),
                      QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    }
    // Taken out and cleared before it is called: should the callback lead back here, the test
    // above stops it.
    auto done = std::move(done_);
    done_ = nullptr;
    done(std::move(paths));
    // Not a plain delete, because this runs inside a slot of the object or a signal of its child
    // watcher.
    deleteLater();
  }

 public Q_SLOTS:
  void response(uint code, const QVariantMap& results) {
    // 1: the person cancelled; anything else but 0: the portal's chooser failed.
    if (code != 0 && code != 1) return finish(std::nullopt);
    // Stays empty after a cancel, which callers can tell from the missing value of a failure.
    QStringList paths;
    if (code == 0) {
      for (const QString& uri : results.value(QStringLiteral("uris")).toStringList()) {
        QUrl url(uri);
        if (url.isLocalFile()) paths << url.toLocalFile();
      }
    }
    finish(std::move(paths));
  }

 private:
  QDBusConnection bus_;
  std::function<void(std::optional<QStringList>)> done_;
  QStringList listening_;
};

// Asks the user database and not $HOME; an empty entry counts as no home.
std::optional<std::string> homeFolder() {
  if (passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0])
    return entry->pw_dir;
  return std::nullopt;
}

}  // namespace

PortalFolderChooser::PortalFolderChooser(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

void PortalFolderChooser::choose(const QString& prompt, const QString& startFolder, bool multiple,
                                 std::function<void(std::optional<QStringList>)> done, bool folders) {
  QVariantMap options{{QStringLiteral("accept_label"), prompt},
                      {QStringLiteral("multiple"), multiple},
                      {QStringLiteral("directory"), folders}};
  // The portal wants this folder as bytes with a terminating zero, not as a string. Without a
  // start folder the option is left out.
  if (!startFolder.isEmpty()) options[QStringLiteral("current_folder")] = startFolder.toUtf8().append('\0');
  ask(QStringLiteral("OpenFile"), std::move(options), std::move(done));
}

void PortalFolderChooser::chooseFiles(const QString& title, bool multiple, const QString& filterName,
                                      const QStringList& patterns,
                                      std::function<void(std::optional<QStringList>)> done) {
  // Runs once, on the first call, and must come before the message is sent: D-Bus cannot write
  // these types until they are registered.
  static const bool registered = [] {
    qDBusRegisterMetaType<PortalPattern>();
    qDBusRegisterMetaType<PortalFilter>();
    qDBusRegisterMetaType<QList<PortalFilter>>();
    return true;
  }();
  (void)registered;
  QVariantMap options{{QStringLiteral("multiple"), multiple}, {QStringLiteral("directory"), false}};
  // No patterns: any file, with no filter to choose from.
  if (!patterns.isEmpty()) {
    // The patterns all go into one filter, so the person sees one choice that accepts any of them.
    PortalFilter filter{filterName, {}};
    for (const QString& pattern : patterns)
      filter.patterns.push_back(PortalPattern{0, pattern});
    options[QStringLiteral("filters")] = QVariant::fromValue(QList<PortalFilter>{filter});
  }
  ask(QStringLiteral("OpenFile"), std::move(options), std::move(done), title);
}

void PortalFolderChooser::save(const QString& name, std::function<void(std::optional<QStringList>)> done) {
  ask(QStringLiteral("SaveFile"), {{QStringLiteral("current_name"), name}}, std::move(done));
}

void PortalFolderChooser::ask(const QString& method, QVariantMap options,
                              std::function<void(std::optional<QStringList>)> done, const QString& title) {
  // Without a bus the callback runs right here, before the call returns.
  if (!bus_.isConnected()) return done(std::nullopt);
  // The counter keeps the requests of one process apart: process 4321 with counter 2 gives
  // "ombrel4321_2".
  QString token = QStringLiteral("ombrel%1_%2").arg(::getpid()).arg(++nextToken_);
  // The portal builds its request path from the bus name without the colon and with underscores
  // for dots: ":1.42" becomes "1_42".
  QString sender = bus_.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
  auto* request = new PortalRequest(bus_, std::move(done));
  // As a child the request goes with the chooser even if the portal does not answer.
  request->setParent(this);
  // Listen before asking: the answer may come before the reply that names the request.
  request->listen(kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);

  // Makes the portal use the path listened on above; the two tokens must be the same.
  options[QStringLiteral("handle_token")] = token;
  QDBusMessage message = QDBusMessage::createMethodCall(
      kPortalService, kPortalPath, QStringLiteral("org.freedesktop.portal.FileChooser"), method);
  // The empty first argument is the parent window: none is named.
  message << QString() << title << options;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), request);
  // The watcher belongs to the request, which is also the connection's context, so this does not
  // run once the request is gone.
  connect(watcher, &QDBusPendingCallWatcher::finished, request, [request](QDBusPendingCallWatcher* call) {
    QDBusPendingReply<QDBusObjectPath> reply = *call;
    // After an error reply no signal is to be expected, so the request must end here.
    if (reply.isError()) return request->finish(std::nullopt);
    // A portal that chose another path than the predicted one is listened to there as well.
    request->listen(reply.value().path());
  });
}

FileTrashChannel::FileTrashChannel(ChannelRegistry& registry, FileTrash trash, QDBusConnection bus)
    : channel_(registry, channelName("file_trash"), ChannelSide::Host),
      trash_(std::move(trash)),
      chooser_(std::move(bus)) {
  channel_.setCallHandler(
      [this](const MethodCall& call, const ChannelResult& result) { handle(call, result); });
}

// Fields without a value leave their key out: a refusal with "taken" and no errno gives just
// `moved` false and `code`.
ChannelValue FileTrashChannel::toValue(const TrashOutcome& outcome) {
  ChannelMap map{{"moved", outcome.moved}};
  if (outcome.code) map["code"] = *outcome.code;
  if (outcome.errorNumber) map["errno"] = *outcome.errorNumber;
  if (outcome.path) map["path"] = *outcome.path;
  if (outcome.confirmed) map["confirmed"] = *outcome.confirmed;
  return map;
}

// The chooser methods come first because they take no `path`. Past them a call without one is
// answered as not implemented, whatever its name.
void FileTrashChannel::handle(const MethodCall& call, const ChannelResult& result) {
  ChannelArgs args(call.arguments);
  if (call.method == "choose") {
    QString prompt = QString::fromStdString(args.text("prompt").value_or("Check"));
    QString start;
    if (args.boolean("inDownloads").value_or(false)) {
      // Without a known home `start` stays empty, and the portal is given no folder to begin in.
      if (auto home = homeFolder()) start = QString::fromStdString(*home) + QStringLiteral("/Downloads");
    }
    chooser_.choose(
        prompt, start, args.boolean("multiple").value_or(true),
        [result](std::optional<QStringList> paths) {
          // A failure becomes an error, while a cancel succeeds with an empty list.
          if (!paths) return result.error("unavailable", "no desktop portal chose");
          ChannelList list;
          for (const QString& path : *paths)
            list.emplace_back(path.toStdString());
          result.success(std::move(list));
        },
        args.boolean("folders").value_or(true));
    return;
  }
  if (call.method == "chooseFiles") {
    // Items that are not text are skipped. If none are left the chooser offers files of any kind.
    QStringList patterns;
    if (const ChannelList* list = args.list("patterns"))
      for (const ChannelValue& item : *list)
        if (const std::string* text = item.text()) patterns << QString::fromStdString(*text);
    chooser_.chooseFiles(QString::fromStdString(args.text("title").value_or("Open")),
                         args.boolean("multiple").value_or(true),
                         QString::fromStdString(args.text("filterName").value_or("Files")), patterns,
                         [result](std::optional<QStringList> paths) {
                           if (!paths) return result.error("unavailable", "no desktop portal chose");
                           ChannelList list;
                           for (const QString& path : *paths)
                             list.emplace_back(path.toStdString());
                           result.success(std::move(list));
                         });
    return;
  }
  if (call.method == "save") {
    chooser_.save(QString::fromStdString(args.text("name").value_or("")),
                  [result](std::optional<QStringList> paths) {
                    if (!paths) return result.error("unavailable", "no desktop portal chose");
                    // A cancel is answered with an empty string, not with an error.
                    result.success(paths->isEmpty() ? std::string() : paths->front().toStdString());
                  });
    return;
  }
  auto path = args.text("path");
  if (!path) return result.notImplemented();
  // Answered at once on the calling thread, unlike the moves below.
  if (call.method == "canWrite") return result.success(FileTrash::canWrite(*path));
  if (call.method != "trash" && call.method != "putBack" && call.method != "trashEmptyFolder") {
    return result.notImplemented();
  }
  // Just putBack needs `from`; the other methods get an empty text so that the check below does
  // not refuse them.
  auto from = call.method == "putBack" ? args.text("from") : std::optional<std::string>("");
  auto root = args.text("root");
  if (!from || !root) return result.success(toValue(TrashOutcome::refused("bad_arguments")));
  // The moves block, so they go to the queue. The strings are copied into the task because `call`
  // is merely borrowed for the length of this method.
  queue_.run(
      this,
      [this, method = call.method, path = *path, from = *from, root = *root] {
        if (method == "trash") return trash_.trash(path, root);
        if (method == "putBack") return trash_.putBack(path, from, root);
        return trash_.trashEmptyFolder(path, root);
      },
      [result](TrashOutcome outcome) { result.success(toValue(outcome)); });
}

}  // namespace ombrel

#include "file_trash_channel.moc"
