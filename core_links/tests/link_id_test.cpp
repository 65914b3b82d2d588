/*
 * Checks link ids, id lists, viewer page keys and URL-safe base64 against fixed inputs. The
 * readers answer bad input with false or an empty result, so the tests look at return values and
 * expect no exceptions.
 */
#include <gtest/gtest.h>

#include "core_links/src/formats/b64u.h"
#include "core_links/src/formats/link_id.h"

namespace ombrel::links {
namespace {

// Pads n to 32 lower-case hex digits, so idOf(10) ends in "0a"; the buffer has one more byte for
// the ending NUL.
std::string idOf(int n) {
  char text[33];
  snprintf(text, sizeof text, "%032x", n);
  return text;
}

TEST(LinkIdTest, ShapeIsThirtyTwoLowerCaseHexCharacters) {
  EXPECT_TRUE(isLinkId("0123456789abcdef0123456789abcdef"));
  for (const char* bad :
       {"0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcde",
        "0123456789abcdef0123456789abcdef0", "../x", "%", "", "0123456789abcdef0123456789abcdeg"})
    EXPECT_FALSE(isLinkId(bad)) << bad;
  EXPECT_FALSE(isLinkId(Json(42)));
}

TEST(LinkIdTest, IdListKeepsWellShapedDistinctIdsInOrderUpToForty) {
  // Of the ids 0 to 44, those from 0 to 39 are kept and the last five are cut off.
  Json list = Json::array();
  for (int n = 0; n < 45; ++n)
    list.push_back(idOf(n));
  auto ids = linkIdList(list);
  ASSERT_EQ(ids.size(), 40u);
  EXPECT_EQ(ids.front(), idOf(0));
  EXPECT_EQ(ids.back(), idOf(39));

  std::string upper = "ABCDEF0123456789ABCDEF0123456789";
  // The upper-case id, the number and the second idOf(2) drop out, and the first places decide the
  // order.
  EXPECT_EQ(linkIdList(Json::array({idOf(2), upper, 7, idOf(1), idOf(2)})),
            (std::vector<std::string>{idOf(2), idOf(1)}));
  EXPECT_EQ(linkIdList(Json(idOf(3))), std::vector<std::string>{idOf(3)});
  EXPECT_TRUE(linkIdList(Json(upper)).empty());
  EXPECT_TRUE(linkIdList(Json()).empty());
}

TEST(LinkIdTest, ViewerPageKeyOfOldVersionsIsTheirRedirectPage) {
  EXPECT_EQ(viewerPageKey(6), "links/viewer-6.html");
  EXPECT_EQ(viewerPageKey(1), "links/viewer-1.html");
  EXPECT_EQ(viewerPageKey(7), "links/viewer.html");
  EXPECT_EQ(viewerPageKey(16), "links/viewer.html");
}

TEST(LinkIdTest, UrlSafeBase64IsWrittenWithoutPaddingAndReadWithOrWithout) {
  // fb ff bf splits into the six-bit values 62, 63, 62, 63, written "-_-_"; the single byte 01
  // left over gives "AQ".
  Bytes bytes = {0xfb, 0xff, 0xbf, 0x01};
  EXPECT_EQ(base64UrlNoPad(bytes), "-_-_AQ");
  EXPECT_EQ(base64UrlLoose("-_-_AQ"), bytes);
  EXPECT_EQ(base64UrlLoose("-_-_AQ=="), bytes);
  EXPECT_EQ(base64UrlNoPad(Bytes(32, 7)).size(), 43u);
  EXPECT_EQ(base64UrlNoPad(Bytes(16, 7)).size(), 22u);
  // These fail for the standard alphabet, a lone last character that cannot hold a byte, and a
  // foreign character.
  for (const char* bad : {"+/+/AQ", "-_-_A", "-_*_AQ"})
    EXPECT_FALSE(base64UrlLoose(bad)) << bad;
}

}  // namespace
}  // namespace ombrel::links
