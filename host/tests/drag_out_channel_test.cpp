/*
 * Checks dragging files out of the app, where a file is written only once the drop target asks for
 * it. The app starts a drag over the channel; when the target reads the list of addresses, the
 * host asks the app to write each file into a folder made for that drag, and reports ended
 * afterwards. The fixture plays the app's end, and its drop function takes the place of the
 * desktop's drag loop.
 */
#include "host/drag_out_channel.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/tests/channel_call.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using testing::callHost;
using testing::spinUntil;

// Reads the whole file unchanged; one that cannot be opened gives an empty text, so the comparison
// fails and shows it.
std::string dragOutRead(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DragOutChannelTest : public ::testing::Test {
 protected:
  DragOutChannelTest() {
    // The app's end: writes "bytes of <id>" where it is asked, and fails for the id "bad".
    app.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      // Recorded before the outcome is decided, so a write that fails is still listed by writes().
      appCalls.push_back(call);
      if (call.method != "write") return result.success();
      ChannelArgs args(call.arguments);
      if (args.text("id") == "bad") return result.error("not_written");
      std::ofstream(*args.text("path"), std::ios::binary) << "bytes of " << *args.text("id");
      result.success(true);
    });
  }

  std::vector<std::string> writes() const {
    std::vector<std::string> ids;
    for (const auto& call : appCalls)
      if (call.method == "write") ids.push_back(*ChannelArgs(call.arguments).text("id"));
    return ids;
  }
  bool ended() const {
    return std::any_of(appCalls.begin(), appCalls.end(),
                       [](const MethodCall& c) { return c.method == "ended"; });
  }

  static ChannelMap file(const std::string& id, const std::string& name) {
    return ChannelMap{{"id", id}, {"name", name}, {"mime", "image/jpeg"}};
  }

  // Members are built in this order: opened needs temp, and the channel at the end needs the
  // registry, the folder, the source and the state its callback uses. Moving the channel up would
  // hand it members that are not built yet.
  testing::TempDir temp;
  fs::path opened = temp / "opened";
  ChannelRegistry registry;
  MethodChannel app{registry, channelName("drag_out"), ChannelSide::App};
  std::vector<MethodCall> appCalls;
  QObject source;
  std::function<void(QDrag&)> drop;
  int drags = 0;
  // Called where the real drag would run. Each test sets drop to act as the target while the QDrag
  // is still alive.
  DragOutChannel channel{registry, opened, &source, [this](QDrag& drag) {
                           ++drags;
                           if (drop) drop(drag);
                         }};
};

TEST_F(DragOutChannelTest, TheFilesAreWrittenOnlyWhenTheDropTargetAsksAndListedOnce) {
  QByteArray listed, again;
  QList<QUrl> urls;
  QStringList formats;
  QPixmap pixmap;
  std::vector<std::string> writesBeforeAsking;
  drop = [&](QDrag& drag) {
    // Reading the formats and the picture must not write anything, so the list of writes is copied
    // before the first request for data. The results go to outer variables, to be checked after
    // the drag is over.
    formats = drag.mimeData()->formats();
    pixmap = drag.pixmap();
    writesBeforeAsking = writes();
    listed = drag.mimeData()->data(QStringLiteral("text/uri-list"));
    again = drag.mimeData()->data(QStringLiteral("text/uri-list"));
    urls = drag.mimeData()->urls();
  };
  QImage thumb(40, 20, QImage::Format_RGB32);
  // A new QImage has undefined pixels, so it is filled before being encoded.
  thumb.fill(Qt::red);
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  thumb.save(&buffer, "JPEG");
  // Five files come with three image entries, two of them null, so a file without a picture of its
  // own must not stop the drag.
  const ChannelMap start{
      {"files", ChannelList{file("a", "IMG.JPG"), file("bad", "b.jpg"), file("x", ".."), file("y", "a/b.jpg"),
                            file("c", "clip.mov")}},
      {"images", ChannelList{ChannelValue(Bytes(encoded.begin(), encoded.end())), {}, {}}}};
  EXPECT_EQ(callHost(registry, "drag_out", "start", start), ChannelReply::success(true));
  // The end of the drag arrives as a call of its own, apart from the answer to start, and so needs
  // its own wait.
  ASSERT_TRUE(spinUntil([&] { return ended(); }));
  EXPECT_EQ(drags, 1);
  EXPECT_FALSE(channel.dragging());
  EXPECT_EQ(formats, QStringList{QStringLiteral("text/uri-list")});
  EXPECT_EQ(pixmap.width(), 96);
  EXPECT_TRUE(writesBeforeAsking.empty());
  // Names that are no plain file names never reach the app; one failed write leaves only its file out.
  EXPECT_EQ(writes(), (std::vector<std::string>{"a", "bad", "c"}));
  // Of five files, two have refused names and one fails to write, which leaves IMG.JPG and
  // clip.mov in their original order.
  ASSERT_EQ(urls.size(), 2);
  const fs::path folder = fs::path(urls[0].toLocalFile().toStdString()).parent_path();
  EXPECT_EQ(folder.parent_path(), opened);
  EXPECT_EQ(folder.filename().string().rfind("drag-", 0), 0u);
  // The mask keeps just the read, write and execute bits; only the owner may have them, so other
  // users cannot open the files.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(urls[0], QUrl::fromLocalFile(QString::fromStdString((folder / "IMG.JPG").string())));
  EXPECT_EQ(urls[1], QUrl::fromLocalFile(QString::fromStdString((folder / "clip.mov").string())));
  EXPECT_EQ(dragOutRead(folder / "IMG.JPG"), "bytes of a");
  EXPECT_EQ(dragOutRead(folder / "clip.mov"), "bytes of c");
  // Every address ends in a carriage return and line feed, the last one included, as the uri-list
  // format wants.
  EXPECT_EQ(listed, urls[0].toEncoded() + "\r\n" + urls[1].toEncoded() + "\r\n");
  // The data was asked for three times in all, yet each file was written once: later requests
  // reuse the first result.
  EXPECT_EQ(again, listed);
}

TEST_F(DragOutChannelTest, AStartThatCannotBeginAnswersFalse) {
  EXPECT_EQ(callHost(registry, "drag_out", "start", ChannelMap{}).error()->code, "bad_arguments");
  // The only file has a name that is refused, so nothing is left to drag. That is a plain false,
  // while a missing file list is an error.
  EXPECT_EQ(callHost(registry, "drag_out", "start", ChannelMap{{"files", ChannelList{file("x", "..")}}}),
            ChannelReply::success(false));
  // The write method runs from host to app; the host's end does not offer it.
  EXPECT_TRUE(callHost(registry, "drag_out", "write", ChannelMap{}).isNotImplemented());
  // A drop target that never asks: nothing is written, and the drag still ends. One drag at a time.
  std::optional<ChannelReply> during;
  drop = [&](QDrag&) {
    // Starts a second drag from inside the first, which is still running at this point.
    during = callHost(registry, "drag_out", "start", ChannelMap{{"files", ChannelList{file("b", "b.jpg")}}});
  };
  EXPECT_EQ(callHost(registry, "drag_out", "start", ChannelMap{{"files", ChannelList{file("a", "a.jpg")}}}),
            ChannelReply::success(true));
  ASSERT_TRUE(spinUntil([&] { return ended(); }));
  EXPECT_EQ(during, ChannelReply::success(false));
  EXPECT_EQ(drags, 1);
  EXPECT_TRUE(writes().empty());
  // The folder is made when files are first asked for, so a drag that nobody reads leaves nothing
  // on disk.
  EXPECT_FALSE(fs::exists(opened));
}

}  // namespace
}  // namespace ombrel
