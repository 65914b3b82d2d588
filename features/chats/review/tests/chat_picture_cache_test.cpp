/*
 * Exercises the picture cache with plain coloured squares, so a picture that is found can be told
 * by its colour. Each costs 4 bytes a pixel, which lets the tests work out beforehand what fits. A
 * lookup also counts as showing the picture, so the order of the calls decides what is dropped.
 */
#include "features/chats/review/chat_picture_cache.h"

#include <gtest/gtest.h>

namespace ombrel::chats {
namespace {

QImage square(int side, QRgb colour) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(colour);
  return image;
}

// Each picture of 100 × 100 costs about 39 KiB: a 100 KiB cache holds two.
TEST(ChatPictureCache, KeepsTheMostRecentlyShownWithinItsLimit) {
  ChatPictureCache cache(100 * 1024);
  const ChatPictureCache::Key a{"/chat/a.jpg", false, 132, QSize(100, 100)};
  const ChatPictureCache::Key b{"/chat/b.jpg", false, 132, QSize(100, 100)};
  const ChatPictureCache::Key c{"/chat/c.jpg", false, 132, QSize(100, 100)};
  cache.put(a, square(100, 0xff0000ff));
  cache.put(b, square(100, 0xff00ff00));
  // This lookup makes a more recent than b. Without it a would be the oldest and would go when c
  // arrives.
  ASSERT_TRUE(cache.find(a));
  EXPECT_EQ(cache.find(a)->pixel(0, 0), 0xff0000ffu);
  cache.put(c, square(100, 0xffff0000));
  EXPECT_TRUE(cache.find(a));
  EXPECT_FALSE(cache.find(b)) << "the one shown longest ago goes first";
  EXPECT_TRUE(cache.find(c));
}

// The other keys each differ from the stored one in a single field, so a field left out of the
// comparison shows up as a false hit.
TEST(ChatPictureCache, APictureIsOnlyFoundForItsOwnPathKindWidthAndCut) {
  ChatPictureCache cache;
  const ChatPictureCache::Key key{"/chat/a.jpg", false, 132, QSize(132, 132)};
  cache.put(key, square(132, 0xff123456));
  for (const ChatPictureCache::Key& other :
       {ChatPictureCache::Key{"/chat/b.jpg", false, 132, QSize(132, 132)},
        ChatPictureCache::Key{"/chat/a.jpg", true, 132, QSize(132, 132)},
        ChatPictureCache::Key{"/chat/a.jpg", false, 264, QSize(132, 132)},
        ChatPictureCache::Key{"/chat/a.jpg", false, 132, QSize(100, 132)},
        ChatPictureCache::Key{"/chat/a.jpg", false, 132, QSize()}})
    EXPECT_FALSE(cache.find(other)) << other.path.toStdString() << " " << other.cut.width();
  EXPECT_TRUE(cache.find(key));
  // Nothing to keep of no picture, nor of one larger than the whole limit.
  ChatPictureCache small(10 * 1024);
  small.put(key, QImage());
  // 200 × 200 × 4 is 160,000 bytes, far over the limit of 10,240.
  small.put(key, square(200, 0xff000000));
  EXPECT_FALSE(small.find(key));
}

}  // namespace
}  // namespace ombrel::chats
