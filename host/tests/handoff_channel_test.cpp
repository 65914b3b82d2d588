/*
 * Calls the handoff channel as the app would and checks what reaches the desktop: clipboard
 * contents, opened addresses, file manager requests and printed pages. The fixture gives the
 * channel a private D-Bus, an opener that records addresses and a scheduler that stores work
 * instead of waiting. The file manager and print portal are fakes that a test puts on the bus when
 * it needs them, so the same call can be tried with and without the service. The clipboard is the
 * application's own and carries over from one step to the next.
 */
#include "host/handoff_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QClipboard>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <filesystem>
#include <fstream>

#include "host/tests/channel_call.h"
#include "host/tests/private_bus.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using testing::callHost;
using testing::spinUntil;

// The desktop's file manager: remembers the items it was asked to show.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  // The object is exported before the name is claimed, so a caller that finds the service also
  // finds its object.
  explicit FakeFileManager(QDBusConnection bus) {
    bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                       QDBusConnection::ExportAllSlots);
    bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
  }
  QStringList shown;

 public Q_SLOTS:
  // Adds to the list rather than replacing it, so a second request would show up; the other
  // argument is ignored.
  void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

// The desktop's print portal: reads the page it is given and answers with the code the test sets.
class FakePrintPortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Print")

 public:
  explicit FakePrintPortal(QDBusConnection bus) : bus_(bus) {
    bus_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                        QDBusConnection::ExportAllSlots);
    bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
  }
  // The answer of the next Print: 0 for printed, 1 for cancelled by the user, 2 for ended in
  // another way.
  uint code = 0;
  QByteArray page;
  QString title;

 public Q_SLOTS:
  QDBusObjectPath Print(const QString&, const QString& name, const QDBusUnixFileDescriptor& fd,
                        const QVariantMap& options) {
    title = name;
    QFile file;
    // QFile reads through the passed descriptor without taking it over, starting at its current
    // offset. The sender must have rewound it.
    if (file.open(fd.fileDescriptor(), QIODevice::ReadOnly)) page = file.readAll();
    // The portal convention for request paths: the sender's bus name loses its colon and its dots
    // become underscores. Sender ":1.42" with token "t" gives a path ending in "request/1_42/t".
    const QString sender = message().service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender +
                         QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString();
    QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                       QStringLiteral("Response"));
    response << code << QVariantMap();
    // Sent before Print returns, so the response leaves ahead of the reply. The channel must
    // already listen on the path it can work out from its own name and token.
    bus_.send(response);
    return QDBusObjectPath(path);
  }

 private:
  QDBusConnection bus_;
};

// The clipboard, the bus and the recorded calls are seen from here. The members the channel uses
// are declared before it, so they exist when it is built and are destroyed after it.
class HandoffTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
  testing::PrivateBus bus;
  ChannelRegistry registry;
  std::vector<QUrl> opened;
  std::vector<std::function<void()>> scheduled;
  HandoffChannel channel{registry, bus.connect(QStringLiteral("ombrel")),
                         [this](const QUrl& url) {
                           opened.push_back(url);
                           return true;
                         },
                         [this](std::chrono::milliseconds delay, std::function<void()> work) {
                           // 120,000 ms is the two minutes a secret may stay. Each scheduled piece
                           // of work is checked against it, and a test runs the work by hand when
                           // it wants the time to be up.
                           EXPECT_EQ(delay, std::chrono::milliseconds(120'000));
                           scheduled.push_back(std::move(work));
                         }};

  ChannelReply call(std::string method, ChannelValue arguments = {}) {
    return callHost(registry, "handoff", std::move(method), std::move(arguments));
  }
  const QMimeData* clipboard() { return QGuiApplication::clipboard()->mimeData(); }
  // A clipboard without data counts as holding no formats, so callers need no null check.
  QStringList held() { return clipboard() ? clipboard()->formats() : QStringList(); }

  std::string picture(const std::string& name, const char* format, int width = 40, int height = 20) {
    // Saves a real encoded picture, since the channel looks at the contents and not just the name.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    std::string path = (temp / name).string();
    EXPECT_TRUE(image.save(QString::fromStdString(path), format));
    return path;
  }
  static QStringList fileTypes() {
    return {QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files")};
  }
  // The extra image types to expect beside the picture's own. TIFF depends on the installed Qt
  // image plugins: for a JPEG this gives PNG and, if it can be written, TIFF; for a PNG it gives
  // TIFF or nothing.
  static QStringList rendered(const QString& own) {
    QStringList types;
    for (const char* type : {"image/png", "image/tiff"}) {
      if (QImageWriter::supportedMimeTypes().contains(type) && own != QLatin1String(type)) types << type;
    }
    return types;
  }
};

TEST_F(HandoffTest, CopyPutsFilesAndNoTextOnTheClipboard) {
  // The two text files are never created: copying takes paths as they are. The first is a real
  // picture, yet with three paths `image` adds no picture formats.
  std::string a = picture("a.jpg", "JPEG"), b = (temp / "b c.txt").string(), c = (temp / "c.txt").string();
  ASSERT_EQ(call("copy", ChannelMap{{"paths", ChannelList{a, b, c}}, {"image", true}}),
            ChannelReply::success(true));
  EXPECT_EQ(clipboard()->formats(), fileTypes());
  // No plain text is offered, so pasting into a text field does not spill file paths.
  EXPECT_TRUE(clipboard()->data(QStringLiteral("text/plain")).isEmpty());
  EXPECT_EQ(clipboard()->urls(), (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(a)),
                                              QUrl::fromLocalFile(QString::fromStdString(b)),
                                              QUrl::fromLocalFile(QString::fromStdString(c))}));
  // The GNOME file format: the word "copy", then one encoded address per line, with no line break
  // at the end. The space in "b c.txt" becomes %20.
  EXPECT_EQ(clipboard()->data(QStringLiteral("x-special/gnome-copied-files")),
            "copy\n" + QUrl::fromLocalFile(QString::fromStdString(a)).toEncoded() + "\n" +
                QUrl::fromLocalFile(QString::fromStdString(temp.path().string())).toEncoded() +
                "/b%20c.txt\n" + QUrl::fromLocalFile(QString::fromStdString(c)).toEncoded());
}

TEST_F(HandoffTest, OnePictureAlsoOffersItsBytesAndRenderedImages) {
  // 5000 pixels wide is more than the rendered copy may be, so this picture has to be scaled down.
  std::string jpeg = picture("photo.jpg", "JPEG", 5000, 10);
  ASSERT_EQ(call("copy", ChannelMap{{"paths", ChannelList{jpeg}}, {"image", true}}),
            ChannelReply::success(true));
  EXPECT_EQ(clipboard()->formats(), fileTypes() + QStringList{"image/jpeg"} + rendered("image/jpeg"));
  std::ifstream in(jpeg, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The picture's own format carries the file's bytes unchanged, at full size.
  EXPECT_EQ(clipboard()->data(QStringLiteral("image/jpeg")), QByteArray::fromStdString(bytes));
  QImage png = QImage::fromData(clipboard()->data(QStringLiteral("image/png")), "PNG");
  // The long side is cut to kMaxSide and the short side shrinks in proportion, from 10 rows to 8.
  EXPECT_EQ(png.size(), QSize(ClipboardFiles::kMaxSide, 8));

  std::string ownPng = picture("shot.png", "PNG");
  ASSERT_EQ(call("copy", ChannelMap{{"paths", ChannelList{ownPng}}, {"image", true}}),
            ChannelReply::success(true));
  // A PNG already offers image/png from its own bytes, so that type must not appear a second time
  // as a rendered one.
  EXPECT_EQ(clipboard()->formats(), fileTypes() + QStringList{"image/png"} + rendered("image/png"));

  // Without `image`, or when the file is no picture, only the file.
  ASSERT_EQ(call("copy", ChannelMap{{"paths", ChannelList{ownPng}}}), ChannelReply::success(true));
  EXPECT_EQ(clipboard()->formats(), fileTypes());
  // The name says JPEG but the contents do not decode, so no picture format is offered.
  std::ofstream(temp / "fake.jpg") << "not a picture";
  ASSERT_EQ(call("copy", ChannelMap{{"paths", ChannelList{(temp / "fake.jpg").string()}}, {"image", true}}),
            ChannelReply::success(true));
  EXPECT_EQ(clipboard()->formats(), fileTypes());
}

TEST_F(HandoffTest, ASecretIsMarkedAndClearedOnlyWhileItIsStillThere) {
  ASSERT_EQ(call("copySecret", ChannelMap{{"text", "word list"}}), ChannelReply::success(true));
  EXPECT_EQ(clipboard()->text(), QStringLiteral("word list"));
  // The hint KDE's clipboard manager reads to keep a secret out of its history.
  EXPECT_EQ(clipboard()->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
  ASSERT_EQ(scheduled.size(), 1u);
  // Plays the end of the two minutes while the secret is still on the clipboard.
  scheduled[0]();
  EXPECT_TRUE(held().isEmpty());

  // Replaced within the two minutes: the newer contents stay.
  ASSERT_EQ(call("copySecret", ChannelMap{{"text", "second"}}), ChannelReply::success(true));
  ASSERT_EQ(call("copySecret", ChannelMap{{"text", "third"}}), ChannelReply::success(true));
  // This work belongs to "second", which "third" has replaced. It must compare before clearing,
  // even though the newer contents are a secret too.
  scheduled[1]();
  EXPECT_EQ(clipboard()->text(), QStringLiteral("third"));
  ASSERT_EQ(call("copy", ChannelMap{{"paths", ChannelList{"/x.jpg"}}}), ChannelReply::success(true));
  // The work for "third" finds copied files in its place and leaves them.
  scheduled[2]();
  EXPECT_EQ(clipboard()->formats(), fileTypes());

  // Without text: false, and the clipboard keeps what it has.
  EXPECT_EQ(call("copySecret", ChannelMap{{"text", 5}}), ChannelReply::success(false));
  EXPECT_EQ(call("copySecret"), ChannelReply::success(false));
  EXPECT_EQ(clipboard()->formats(), fileTypes());
  // Three secrets were accepted, so three clears were scheduled; the two refused calls added none.
  EXPECT_EQ(scheduled.size(), 3u);
}

TEST_F(HandoffTest, ASecretLeftOnTheClipboardGoesWithOmbrel) {
  {
    ChannelRegistry other;
    // This scheduler drops the work it is given, so no timed clear can run. An empty clipboard
    // after the block must come from the channel's destructor.
    HandoffChannel quitting(other, QDBusConnection(QString()), {}, [](auto, auto) {});
    ASSERT_TRUE(quitting.copySecret(QStringLiteral("phrase")));
  }
  EXPECT_TRUE(held().isEmpty());
  {
    ChannelRegistry other;
    HandoffChannel quitting(other, QDBusConnection(QString()), {}, [](auto, auto) {});
    ASSERT_TRUE(quitting.copySecret(QStringLiteral("phrase")));
    // The files replace the secret before the channel goes, so its destructor has nothing of its
    // own to clear.
    ASSERT_TRUE(quitting.copy({QStringLiteral("/kept.jpg")}, false));
  }
  EXPECT_EQ(held(), fileTypes());
}

TEST_F(HandoffTest, OpenUrlOpensOnlyWebAddresses) {
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://example.org/help?x=1", true},
      {"http://example.org", true},
      {"HTTPS://EXAMPLE.ORG/", true},
      {"file:///etc/passwd", false},
      {"ombrel://open", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.org", false},
      {"https://", false},
      {"not an address", false},
      {"", false},
  };
  for (const auto& c : cases) {
    opened.clear();
    EXPECT_EQ(call("openUrl", ChannelMap{{"url", c.url}}), ChannelReply::success(c.opens)) << c.url;
    // The reply and the opener must agree: a refused address must not reach the opener at all.
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.url;
  }
  EXPECT_EQ(call("openUrl", ChannelMap{}), ChannelReply::success(false));
}

TEST_F(HandoffTest, RevealAsksTheFileManagerElseOpensTheFolder) {
  // Only the folder exists, not the picture. No file manager is on the bus yet, so the folder is
  // opened in its place.
  fs::create_directories(temp / "p");
  EXPECT_EQ(call("reveal", ChannelMap{{"path", (temp / "p" / "a b.jpg").string()}}),
            ChannelReply::success(true));
  // The reply can come before the folder is opened, so the test waits for the opener.
  ASSERT_TRUE(spinUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened.front(), QUrl::fromLocalFile(QString::fromStdString((temp / "p").string())));

  FakeFileManager files(bus.connect(QStringLiteral("files")));
  opened.clear();
  // The path goes to the file manager as it is; here neither the file nor its folder exists.
  EXPECT_EQ(call("reveal", ChannelMap{{"path", "/p/a b.jpg"}}), ChannelReply::success(true));
  ASSERT_TRUE(spinUntil([&] { return !files.shown.isEmpty(); }));
  EXPECT_EQ(files.shown, QStringList{QStringLiteral("file:///p/a%20b.jpg")});
  // The opener is the second choice and must stay unused once the file manager has answered.
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(call("reveal", ChannelMap{{"path", ChannelList{}}}), ChannelReply::success(false));
}

// The system opener runs a desktop entry or a script it is given: without a file manager, only a real
// folder is opened in its place.
TEST_F(HandoffTest, RevealWithoutAFileManagerOpensNothingButAFolder) {
  std::ofstream(temp / "run.desktop") << "[Desktop Entry]\nType=Application\nExec=true\n";
  // A link with a folder-like name that leads to the desktop entry, so the name alone must not
  // decide.
  fs::create_symlink(temp / "run.desktop", temp / "Photos");
  fs::create_directories(temp / "real");
  fs::create_directory_symlink(temp / "real", temp / "alias");
  // The parent of each path is what would be opened: a desktop entry, a link to it, a missing
  // folder and a link to a real folder. The one that opens comes last, as the wait below relies on
  // the order.
  for (const fs::path& path : {temp / "run.desktop" / "a.jpg", temp / "Photos" / "a.jpg",
                               temp / "missing" / "a.jpg", temp / "alias" / "a.jpg"}) {
    // The reply is true even where nothing gets opened; it does not tell whether the folder was
    // refused.
    EXPECT_EQ(call("reveal", ChannelMap{{"path", path.string()}}), ChannelReply::success(true)) << path;
  }
  // The answers come back in order: once the last one opened its folder, the others have been refused.
  ASSERT_TRUE(spinUntil([&] { return !opened.empty(); }));
  // The link is resolved first, so the opener gets "real" and not "alias".
  EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString((temp / "real").string()))});
}

TEST_F(HandoffTest, NoShareSheetHere) {
  // Sharing answers a plain false, while printing without a page gives an error with a reason.
  EXPECT_EQ(call("share", ChannelMap{{"paths", ChannelList{"/a.jpg"}}, {"x", 10}, {"y", 40}}),
            ChannelReply::success(false));
  EXPECT_EQ(call("shareText", ChannelMap{{"text", "link"}}), ChannelReply::success(false));
  // Printing takes only a page in memory, never files by path.
  EXPECT_EQ(call("print", ChannelMap{{"paths", ChannelList{"/a.jpg"}}}),
            ChannelReply::error("unavailable", "no page to print"));
}

// A sealed page in memory, as the app hands it over.
int sealedPage(const QByteArray& bytes, bool seal = true) {
  // MFD_ALLOW_SEALING is needed up front: without it, adding seals to the file fails.
  const int fd = ::memfd_create("page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_EQ(::write(fd, bytes.data(), size_t(bytes.size())), ssize_t(bytes.size()));
  // With these three seals the bytes can no longer be changed, added to or cut off, by the sender
  // either.
  if (seal) EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK), 0);
  ::lseek(fd, 0, SEEK_SET);
  // Writing left the offset at the end, 8 for "%PDF-kit", so it was set back to 0 for the reader.
  // The caller owns the descriptor and closes it.
  return fd;
}

TEST_F(HandoffTest, PrintHandsTheSealedPageToThePrintDialog) {
  const int page = sealedPage("%PDF-kit");
  ChannelMap arguments{{"fd", int64_t(page)}, {"title", "Ombrel emergency kit"}};
  // The same descriptor is used again in the calls below, so a failed print must leave it open and
  // readable.
  EXPECT_EQ(call("print", arguments), ChannelReply::error("unavailable", "no print dialog"))
      << "no print dialog here: the app takes its other way";

  FakePrintPortal portal(bus.connect(QStringLiteral("portal")));
  EXPECT_EQ(call("print", arguments), ChannelReply::success(true));
  EXPECT_EQ(portal.page, QByteArray("%PDF-kit"));
  EXPECT_EQ(portal.title, QStringLiteral("Ombrel emergency kit"));
  portal.code = 1;
  // Cancelling answers false, not an error, so the app can tell a user's choice from a missing
  // dialog.
  EXPECT_EQ(call("print", arguments), ChannelReply::success(false)) << "cancelled";
  portal.code = 2;
  EXPECT_EQ(call("print", arguments), ChannelReply::error("unavailable", "no print dialog"));
  ::close(page);

  // Only a sealed file in memory goes to the printer.
  const int open = sealedPage("%PDF-open", false);
  // Back to 0, so the refusal below cannot come from the portal's last code; clearing the page
  // shows that no bytes were handed over.
  portal.code = 0;
  portal.page.clear();
  EXPECT_EQ(call("print", ChannelMap{{"fd", int64_t(open)}}),
            ChannelReply::error("unavailable", "no print dialog"));
  EXPECT_TRUE(portal.page.isEmpty());
  ::close(open);
  // A negative descriptor counts as no page at all and gets the same error as a call without `fd`.
  EXPECT_EQ(call("print", ChannelMap{{"fd", int64_t(-1)}}),
            ChannelReply::error("unavailable", "no page to print"));
}

}  // namespace
}  // namespace ombrel

#include "handoff_channel_test.moc"
