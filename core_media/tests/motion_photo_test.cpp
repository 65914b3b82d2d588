/*
 * Checks how a video embedded in a still picture is found, through Google XMP, the older
 * MicroVideo XMP, a Samsung trailer or an mpvd box in HEIF. Helpers assemble whole files from
 * parts, so expected offsets are computed from part sizes instead of being written as constants. A
 * result gives where the video starts, its length, and where the still ends. The last test covers
 * flagOffsets, which locates the flag characters inside a file on disk.
 */
#include "core_media/src/motion_photo.h"

#include <gtest/gtest.h>

#include "core_media/tests/media_builders.h"
#include "testing/src/temp_dir.h"

namespace ombrel::media {
namespace {

using namespace ombrel::media::testing;

// An empty result means no motion photo was found; the rejections below rely on this.
std::optional<MotionPhoto> readMotionPhoto(const Bytes& b) {
  MemorySource src(b);
  return MotionPhotoReader::read(src);
}

// Builds an XMP packet with a Primary item and a MotionPhoto item. The second can be written with
// attributes or with child elements, and the three prefixes can be renamed because each is bound
// to its namespace by xmlns. Quote styles and the spaces around one equals sign vary on purpose,
// so the reader has to cope with each form.
std::string googleXmp(std::string_view motionPhoto, std::string_view length, std::string_view padding = "0",
                      bool asElements = false, std::string_view cameraPrefix = "GCamera",
                      std::string_view containerPrefix = "Container", std::string_view itemPrefix = "Item") {
  std::string cp(cameraPrefix), kp(containerPrefix), ip(itemPrefix);
  std::string item = asElements
                         ? "<" + kp + ":Item><" + ip + ":Semantic>MotionPhoto</" + ip + ":Semantic><" + ip +
                               ":Length>" + std::string(length) + "</" + ip + ":Length><" + ip + ":Padding>" +
                               std::string(padding) + "</" + ip + ":Padding></" + kp + ":Item>"
                         : "<" + kp + ":Item " + ip + ":Semantic=\"MotionPhoto\" " + ip + ":Length=\"" +
                               std::string(length) + "\" " + ip + ":Padding='" + std::string(padding) + "'/>";
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:Description xmlns:" + cp +
         "=\"http://ns.google.com/photos/1.0/camera/\" xmlns:" + kp +
         "=\"http://ns.google.com/photos/1.0/container/\" xmlns:" + ip +
         " = 'http://ns.google.com/photos/1.0/container/item/' " + cp + ":MotionPhoto=\"" +
         std::string(motionPhoto) + "\" " + cp + ":MotionPhotoPresentationTimestampUs=\"-5\"><" + kp +
         ":Directory><rdf:Seq><rdf:li>" + "<" + kp + ":Item " + ip + ":Semantic=\"Primary\" " + ip +
         ":Length=\"0\"/></rdf:li><rdf:li>" + item + "</rdf:li></rdf:Seq></" + kp +
         ":Directory></rdf:Description></x:xmpmeta>";
}

// The smallest JPEG that serves here: the XMP segment, then a frame header.
Bytes still(std::string_view xmp) {
  return jpeg({xmpSegment(xmp), sof0(8, 8)});
}

TEST(MotionPhoto, GoogleContainerItem) {
  Bytes video = tinyMovie();
  std::string len = std::to_string(video.size());
  Bytes file = cat({still(googleXmp("1", len)), video});
  auto mp = readMotionPhoto(file);
  ASSERT_TRUE(mp);
  int64_t offset = static_cast<int64_t>(file.size() - video.size());
  // Offset and still are equal because the picture ends right where the video begins. The negative
  // presentation time is passed on as it is.
  EXPECT_EQ(*mp, (MotionPhoto{MotionPhotoFormat::google, offset, static_cast<int64_t>(video.size()), offset,
                              "video/mp4", -5}));
  // Comparing the dumped text also fixes the order of the keys.
  EXPECT_EQ(mp->toJson().dump(), "{\"v\":1,\"format\":\"google\",\"offset\":" + std::to_string(offset) +
                                     ",\"length\":" + len + ",\"still\":" + std::to_string(offset) +
                                     ",\"mime\":\"video/mp4\",\"presentationUs\":-5}");
  EXPECT_EQ(mp->toString(), "MotionPhoto(google, " + std::to_string(offset) + "+" + len + ", still " +
                                std::to_string(offset) + ")");
}

TEST(MotionPhoto, PaddingElementsAndOtherPrefixes) {
  Bytes video = tinyMovie("qt  ");
  std::string len = std::to_string(video.size());
  // Four bytes of padding follow the video, so its start is the file size less 4 less the video's
  // length. The item is written as elements, under prefixes other than the usual ones.
  Bytes file = cat({still(googleXmp("1", len, "4", true, "Cam", "Cont", "It")), video, zeros(4)});
  auto mp = readMotionPhoto(file);
  ASSERT_TRUE(mp);
  EXPECT_EQ(mp->offset, static_cast<int64_t>(file.size() - video.size() - 4));
  // The type follows the brand in the video's own ftyp box, here "qt  ".
  EXPECT_EQ(mp->mime, "video/quicktime");
  // Once other prefixes are declared, the default ones no longer count.
  std::string renamed = googleXmp("1", len, "0", false, "Cam");
  // Read as the flag, this 0 would reject the file, as the next test shows, so a result means that
  // the declared Cam prefix was used.
  renamed += "<x GCamera:MotionPhoto=\"0\"/>";
  EXPECT_TRUE(readMotionPhoto(cat({still(renamed), video})));
}

TEST(MotionPhoto, FlagOffFormsAndRejections) {
  Bytes video = tinyMovie();
  std::string len = std::to_string(video.size());
  // The video is present and its length is right; the flag of 0 alone turns it down.
  EXPECT_FALSE(readMotionPhoto(cat({still(googleXmp("0", len)), video})));
  // Starts with ftyp but has no moov.
  Bytes noMoov = cat({ftyp("isom"), box("mdat", zeros(40))});
  // The XMP length matches the data, so the missing moov is the reason for the refusal.
  EXPECT_FALSE(readMotionPhoto(cat({still(googleXmp("1", std::to_string(noMoov.size()))), noMoov})));
  // Neither 31 bytes of input nor a GIF throws; both simply give no result.
  EXPECT_FALSE(readMotionPhoto(Bytes(31, 0xFF)));
  EXPECT_FALSE(readMotionPhoto(cat({text("GIF89a"), zeros(100)})));

  // No xmlns is declared here, so the usual GCamera prefix is accepted without a declaration. The
  // offset is again counted back from the end of the file.
  std::string micro = "<x:xmpmeta GCamera:MicroVideo=\"1\" GCamera:MicroVideoOffset=\"" + len +
                      "\" GCamera:MicroVideoPresentationTimestampUs=\"7\"/>";
  auto mv = readMotionPhoto(cat({still(micro), video}));
  ASSERT_TRUE(mv);
  EXPECT_EQ(mv->format, MotionPhotoFormat::microVideo);
  EXPECT_EQ(mv->length, static_cast<int64_t>(video.size()));
  EXPECT_EQ(mv->presentationUs, 7);
}

// Appends a Samsung trailer with one entry. With mpv2 the video stands before the entry, whose
// payload only points to it. With qdio a further block follows, so SEFT is no longer at the very
// end of the file.
Bytes samsungTrailer(const Bytes& before, const Bytes& video, bool qdio, bool mpv2) {
  // [still][entry: marker, name length, name, payload][SEFH directory][size]["SEFT"]
  std::string name = "MotionPhoto_Data";
  // The pointer is the absolute offset of the video and its length, both big-endian, while the
  // trailer around it is little-endian.
  Bytes payload = mpv2 ? cat({text("mpv2"), be32(static_cast<uint32_t>(before.size())),
                              be32(static_cast<uint32_t>(video.size()))})
                       : video;
  Bytes head = mpv2 ? cat({before, video}) : before;
  Bytes entry = cat({le16(0), le16(0x0A30), le32(static_cast<uint32_t>(name.size())), text(name), payload});
  // The directory gives the distance from its own start back to the start of the entry. With a
  // single entry next to it, that is simply the entry's size.
  uint32_t distance = static_cast<uint32_t>(entry.size());
  Bytes dir = cat({text("SEFH"), le32(107), le32(1), le16(0), le16(0x0A30), le32(distance),
                   le32(static_cast<uint32_t>(entry.size()))});
  // The size before SEFT covers the directory alone: 12 bytes of head and 12 for the one entry, 24
  // in total. A reader steps back by it to reach SEFH.
  Bytes out = cat({head, entry, dir, le32(static_cast<uint32_t>(dir.size())), text("SEFT")});
  if (qdio) out = cat({out, zeros(4), le32(4), text("QDIOBS")});
  return out;
}

TEST(MotionPhoto, SamsungTrailer) {
  Bytes video = tinyMovie();
  Bytes base = jpeg({sof0(8, 8)});
  auto mp = readMotionPhoto(samsungTrailer(base, video, false, false));
  ASSERT_TRUE(mp);
  EXPECT_EQ(mp->format, MotionPhotoFormat::samsung);
  // The video lies 24 bytes after the still: 4 for the marker, 4 for the name length and 16 for
  // the name. This is a case where offset and still differ.
  EXPECT_EQ(mp->offset, static_cast<int64_t>(base.size() + 4 + 4 + 16));
  EXPECT_EQ(mp->still, static_cast<int64_t>(base.size()));
  EXPECT_TRUE(readMotionPhoto(samsungTrailer(base, video, true, false)));
  auto pointed = readMotionPhoto(samsungTrailer(base, video, false, true));
  ASSERT_TRUE(pointed);
  // Here the offset comes from the pointer, so the video starts right after the picture.
  EXPECT_EQ(pointed->offset, static_cast<int64_t>(base.size()));
  // A flag of 0 in the XMP wins over a valid trailer.
  Bytes flagged = jpeg({xmpSegment("<x GCamera:MotionPhoto=\"0\"/>"), sof0(8, 8)});
  EXPECT_FALSE(readMotionPhoto(samsungTrailer(flagged, video, false, false)));
  // A trailer block of size 3 ends the search.
  Bytes bad = cat({base, video, zeros(3), le32(3), text("SEFT")});
  EXPECT_FALSE(readMotionPhoto(bad));
}

TEST(MotionPhoto, HeifMpvdBox) {
  Bytes video = tinyMovie();
  // There is no XMP in this file; the mpvd box at the top level is what marks it.
  Bytes head = cat({ftyp("heic", "mif1heic"), fullBox("meta", 0, {}), box("mdat", zeros(20))});
  Bytes file = cat({head, box("mpvd", video)});
  auto mp = readMotionPhoto(file);
  ASSERT_TRUE(mp);
  // The video begins after the 8-byte header of the mpvd box, and the still ends before that
  // header. Without XMP no presentation time is known.
  EXPECT_EQ(*mp, (MotionPhoto{MotionPhotoFormat::heif, static_cast<int64_t>(head.size() + 8),
                              static_cast<int64_t>(video.size()), static_cast<int64_t>(head.size()),
                              "video/mp4", std::nullopt}));
  EXPECT_FALSE(readMotionPhoto(head));
}

TEST(MotionPhoto, FlagOffsetsPointAtTheOnes) {
  ombrel::testing::TempDir dir;
  // One flag is an attribute with spaces around its value, the other an element. The offsets must
  // skip the spaces and hit the digit.
  std::string xmp = "<x GCamera:MotionPhoto=\" 1 \"><GCamera:MicroVideo>1</GCamera:MicroVideo></x>";
  Bytes file = cat({jpeg({xmpSegment(xmp), sof0(8, 8)}), tinyMovie()});
  writeFile(dir / "m.jpg", file);
  auto offsets = MotionPhotoReader::flagOffsets(dir / "m.jpg");
  ASSERT_EQ(offsets.size(), 2u);
  // Offsets count from the start of the file, not of the XMP segment, so they can index the file's
  // bytes directly.
  for (int64_t at : offsets)
    EXPECT_EQ(file[at], '1');
  writeFile(dir / "plain.jpg", jpeg({sof0(8, 8)}));
  EXPECT_TRUE(MotionPhotoReader::flagOffsets(dir / "plain.jpg").empty());
  // A missing file throws here, so a caller can tell it apart from a picture without flags, which
  // gives an empty list.
  EXPECT_THROW(MotionPhotoReader::flagOffsets(dir / "missing.jpg"), ReadFailure);
}

}  // namespace
}  // namespace ombrel::media
