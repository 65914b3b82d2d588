/*
 * Sends drawn pictures through the text recognition channel and compares the recognised lines with
 * the words that were drawn. The fixture pairs a registry with the channel under test, and its
 * read helper makes one call and returns the reply. Pictures come from drawnText, so the expected
 * text is known exactly. The cases cover text, a blank picture, unreadable bytes, wrong arguments
 * and several requests in flight.
 */
#include "host/text_recognition_channel.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <random>

#include "host/tests/channel_call.h"

namespace ombrel::text_recognition_test {

// A JPEG of dark lines of DejaVu Sans on white, drawn now; no lines makes a blank picture.
Bytes drawnText(const std::vector<QString>& lines, QSize size = {1600, 900}) {
  // Static, so the font is registered once per process. If the file cannot be loaded, the family
  // list is empty and the name "DejaVu Sans" is used instead.
  static const int family =
      QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the image is encoded.
    QPainter painter(&image);
    QFont font(QFontDatabase::applicationFontFamilies(family).value(0, QStringLiteral("DejaVu Sans")));
    font.setPixelSize(72);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    // Baselines lie at 220, 420, 620 and 820, so four lines fit the default height of 900.
    int y = 220;
    for (const auto& line : lines) {
      painter.drawText(120, y, line);
      y += 200;
    }
  }
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return Bytes(encoded.begin(), encoded.end());
}

class TextRecognitionChannelTest : public ::testing::Test {
 protected:
  ChannelReply read(ChannelValue argument, std::string method = "read") {
    return testing::callHost(registry, "text_recognition", std::move(method), std::move(argument));
  }

  ChannelRegistry registry;
  // Declared after the registry it is built on, and therefore destroyed before it.
  TextRecognitionChannel channel{registry};
};

TEST_F(TextRecognitionChannelTest, PicturesAnswerTheirLinesOrNothingAndNonPicturesAreUnreadable) {
  EXPECT_EQ(read(drawnText({"Harbour Street", "Open daily until nine"})),
            ChannelReply::success("Harbour Street\nOpen daily until nine"));
  // A picture without text is a success with an empty string; only what cannot be read as a
  // picture is an error.
  EXPECT_EQ(read(drawnText({})), ChannelReply::success(""));

  // The fixed seed gives the same noise on every run.
  std::mt19937 random(77);
  Bytes noise(4096);
  for (auto& byte : noise)
    byte = static_cast<uint8_t>(random());
  Bytes cutJpeg = drawnText({"Harbour"});
  // Cuts the file off near its start, long before the end of its picture data.
  cutJpeg.resize(40);
  // A PNG whose header claims a picture far beyond any thumbnail.
  Bytes hugePng{0x89, 'P',  'N',  'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I',  'H',  'D',  'R', 0,
                0,    0xea, 0x60, 0,   0,    0xea, 0x60, 8,    2, 0, 0, 0,  0x5b, 0x3e, 0x46, 0x0b};
  for (const Bytes& bad : {noise, cutJpeg, hugePng, Bytes{}}) {
    auto reply = read(bad);
    ASSERT_TRUE(reply.error()) << reply.debugString();
    EXPECT_EQ(reply.error()->code, "unreadable");
    // The reply carries the code alone, without a message.
    EXPECT_EQ(reply.error()->message, std::nullopt);
  }
}

TEST_F(TextRecognitionChannelTest, AnythingButBytesToReadIsNotImplemented) {
  EXPECT_EQ(read(ChannelMap{{"bytes", drawnText({"Harbour"})}}), ChannelReply::notImplemented());
  EXPECT_EQ(read(ChannelValue("/tmp/picture.jpg")), ChannelReply::notImplemented());
  EXPECT_EQ(read(ChannelValue()), ChannelReply::notImplemented());
  EXPECT_EQ(read(drawnText({"Harbour"}), "recognize"), ChannelReply::notImplemented());
}

TEST_F(TextRecognitionChannelTest, ThreeReadsAtOnceAreAnsweredOnTheMainThread) {
  const std::vector<QString> words{"Lantern", "Meadow", "Orchard"};
  std::vector<std::optional<ChannelReply>> replies(words.size());
  int offThread = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    // All three requests are sent before the loop below waits for an answer. The callback takes i
    // by value because it can run after its loop turn is over, while the replies vector it fills
    // lives until the test ends.
    registry.send(ChannelSide::Host, channelName("text_recognition"),
                  MethodCall{"read", drawnText({words[i]})}, [&, i](const ChannelReply& reply) {
                    if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offThread;
                    replies[i] = reply;
                  });
  }
  ASSERT_TRUE(testing::spinUntil([&] {
    return std::all_of(replies.begin(), replies.end(), [](const auto& reply) { return reply.has_value(); });
  }));
  EXPECT_EQ(offThread, 0);
  for (size_t i = 0; i < words.size(); ++i)
    EXPECT_EQ(*replies[i], ChannelReply::success(words[i].toStdString()));
  // A request starts at most one reader, so three requests give at most three. At least one is
  // left because a reader waits out its idle time before it leaves.
  EXPECT_LE(channel.liveReaders(), 3);
  EXPECT_GE(channel.liveReaders(), 1);
}

TEST(TextRecognitionEngine, ReadersLoadEnglishFirst) {
  // Compares the first three letters only, as a desktop language may follow: "eng+deu" passes as
  // well as "eng".
  EXPECT_EQ(readerLanguages().substr(0, 3), "eng");
}

}  // namespace ombrel::text_recognition_test
