/*
 * Checks how ChatLooker sorts a picture and names the people in it, and when it gives no look. The
 * tests write small JPEG files and pass them through look() with fake models that answer by
 * picture width, so a file's size decides what is "seen" in it. They cover a full set of models,
 * none, and an embedder without prompts, as well as unreadable files and videos whose stills come
 * from a frame callback. The last test builds a looker through makeChatLooker() with nothing to
 * work from.
 */
#include "features/chats/review/chat_looker.h"
#include "features/chats/review/chat_models.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <fstream>

#include "core_media/src/jpeg_encoder.h"
#include "features/chats/review/tests/review_fakes.h"
#include "testing/src/temp_dir.h"

namespace ombrel::chats::looker_test {

using review_fakes::FakeEmbedder;
using review_fakes::FakeFaces;

std::string writeJpeg(const testing::TempDir& dir, const std::string& name, int width, int height) {
  auto image = media::RasterImage::blank(width, height, 3);
  // Bytes run 0, 7, 14 and so on, wrapping at 251 (the 37th is 252 % 251 = 1), so the picture is
  // varied but the same on every run.
  for (size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = static_cast<uint8_t>(i * 7 % 251);
  const auto bytes = media::encodeJpeg(image, 90);
  const auto path = (dir / name).string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

ChatMedia photoAt(const std::string& path, ChatMediaKind kind = ChatMediaKind::photo) {
  return ChatMedia{.path = path, .kind = kind, .sentMs = 1'700'000'000'000};
}

// Faces differ only in x, which the tests set to 1 or 2 to match the vectors in twoPeople(), or to
// 3 to match nobody.
people::FaceResult face(float x) {
  return people::FaceResult{0, 0, 1, 1, 0.9, {x}};
}

ChatPeople twoPeople() {
  // Person 1 is Anna; person 2 is hidden and has no key.
  return ChatPeople({1, 2}, {{1.f}, {2.f}}, {"p:anna", std::nullopt});
}

TEST(ChatLooker, sortsWithTheImageTextModelAndNamesKnownPeopleOnce) {
  testing::TempDir dir;
  const auto shot = writeJpeg(dir, "shot.jpg", 300, 200);
  const auto plain = writeJpeg(dir, "plain.jpg", 200, 150);
  auto embedder = std::make_shared<FakeEmbedder>();
  // Only the 300 wide picture has a vector of its own here; the 200 wide one has faces instead, so
  // each file tests one side.
  embedder->imageByWidth[300] = {1, 0};
  auto faces = std::make_shared<FakeFaces>();
  faces->facesByWidth[200] = {face(1), face(1), face(3), face(2)};
  // One label per face, in the same order: the first two faces share group 1.
  faces->labels = {1, 1, 3, 2};
  const auto prompts = QCoro::waitFor(loadSortVectors(*embedder));
  ASSERT_EQ(prompts.photo.size(), 27u);
  ChatLooker looker(embedder, prompts, faces, twoPeople(), {});
  EXPECT_TRUE(looker.canSort());
  EXPECT_TRUE(looker.hasFaces());

  EXPECT_EQ(QCoro::waitFor(looker.look(photoAt(shot))), (ChatPhotoLook{ChatPhotoSort::screenshot, {}}));
  // Anna twice, a new group and the hidden person: Anna once.
  EXPECT_EQ(QCoro::waitFor(looker.look(photoAt(plain))), (ChatPhotoLook{ChatPhotoSort::photo, {"p:anna"}}));
  // One search for each look: the screenshot is searched for faces too, though none were set for
  // its width.
  EXPECT_EQ(faces->inferred, 2);

  QCoro::waitFor(looker.dispose());
  EXPECT_EQ(faces->closed, 1);
  EXPECT_EQ(embedder->closed, 1);
  // A look after the workers stopped answers none.
  EXPECT_EQ(QCoro::waitFor(looker.look(photoAt(plain))), std::nullopt);
}

// The failure's text as the awaiting side sees it; waitFor itself cannot carry an exception out.
QCoro::Task<std::string> failureOf(QCoro::Task<ChatSortVectors> task) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    co_return e.what();
  }
  co_return "";
}

TEST(ChatLooker, withoutTheImageTextModelEveryPictureIsAPhoto) {
  testing::TempDir dir;
  const auto shot = writeJpeg(dir, "shot.jpg", 300, 200);
  ChatLooker looker(nullptr, std::nullopt, nullptr, ChatPeople::empty(), {});
  EXPECT_FALSE(looker.canSort());
  // The same 300x200 size that was sorted as a screenshot above counts as a photo here, because
  // nothing can sort it.
  EXPECT_EQ(QCoro::waitFor(looker.look(photoAt(shot))), (ChatPhotoLook{ChatPhotoSort::photo, {}}));
  // An embedder without its prompts does not sort.
  ChatLooker half(std::make_shared<FakeEmbedder>(), std::nullopt, nullptr, ChatPeople::empty(), {});
  EXPECT_FALSE(half.canSort());
  auto missing = std::make_shared<FakeEmbedder>();
  missing->failText = true;
  EXPECT_EQ(QCoro::waitFor(failureOf(loadSortVectors(*missing))), "ClipModelMissing(ClipPart.text)");
}

TEST(ChatLooker, picturesThatCannotBeReadGetNoLook) {
  testing::TempDir dir;
  { std::ofstream big(dir / "big.jpg", std::ios::binary); }
  // One byte past the limit, the smallest size that must be refused.
  std::filesystem::resize_file(dir / "big.jpg", kLookMaxFileBytes + 1);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // looker reads it.
  std::ofstream(dir / "note.jpg") << "not a picture";
  const auto frame = writeJpeg(dir, "frame.jpg", 320, 180);
  std::vector<std::string> framesAsked;
  auto faces = std::make_shared<FakeFaces>();
  // The callback holds framesAsked and frame by reference, so both are declared before the looker.
  // It notes each path before refusing, and so records failed requests too.
  ChatLooker looker(nullptr, std::nullopt, faces, twoPeople(),
                    [&](const std::string& path, int) -> std::optional<Bytes> {
                      framesAsked.push_back(path);
                      if (path != "/ok.mp4") return std::nullopt;
                      std::ifstream in(frame, std::ios::binary);
                      return Bytes(std::istreambuf_iterator<char>(in), {});
                    });
  EXPECT_EQ(QCoro::waitFor(looker.look(photoAt((dir / "big.jpg").string()))), std::nullopt);
  EXPECT_EQ(QCoro::waitFor(looker.look(photoAt((dir / "note.jpg").string()))), std::nullopt);
  EXPECT_EQ(QCoro::waitFor(looker.look(photoAt("/broken.mp4", ChatMediaKind::video))), std::nullopt);
  EXPECT_EQ(QCoro::waitFor(looker.look(photoAt("/ok.mp4", ChatMediaKind::video))),
            (ChatPhotoLook{ChatPhotoSort::photo, {}}));
  EXPECT_EQ(framesAsked, (std::vector<std::string>{"/broken.mp4", "/ok.mp4"}));
  // Of the four looks only the still of /ok.mp4 gave pixels; the others must stop before the face
  // model is run.
  EXPECT_EQ(faces->inferred, 1);
}

}  // namespace ombrel::chats::looker_test

namespace ombrel::chats::looker_test {

TEST(ChatLookerModels, withoutModelFilesOrKnownFacesTheLookerNeitherSortsNorFindsPeople) {
  auto looker = QCoro::waitFor(makeChatLooker(nullptr, ChatPeople::empty(), nullptr));
  // Missing models still yield a looker rather than null, and it must be possible to dispose of it
  // like a full one.
  ASSERT_NE(looker, nullptr);
  EXPECT_FALSE(looker->canSort());
  EXPECT_FALSE(looker->hasFaces());
  QCoro::waitFor(looker->dispose());
}

}  // namespace ombrel::chats::looker_test
