#include "features/moments/screens/moment_album.h"

#include <gtest/gtest.h>

namespace ombrel::moment_album_test {

TEST(MomentAlbum, ToastTexts) {
  EXPECT_EQ(savedAlbumText({"c", "Lyon, FR, 14 to 16 Jun 2025", 12, 0}),
            "12 items saved to \"Lyon, FR, 14 to 16 Jun 2025\".");
  EXPECT_EQ(savedAlbumText({"c", "Lyon", 1, 0}), "1 item saved to \"Lyon\".");
  EXPECT_EQ(savedAlbumText({"c", "Lyon", 9, 3}),
            "9 of 12 items saved to \"Lyon\"; 3 could not be opened on this device.");
  EXPECT_EQ(saveErrorText(nullptr, "save the album"), "Could not save the album.");
}

}  // namespace ombrel::moment_album_test
