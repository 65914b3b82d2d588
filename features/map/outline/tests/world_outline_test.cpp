/*
 * Builds outlines byte by byte with the varint and zigzag writers and checks what
 * WorldOutline::parse makes of them. Broken input is expected to fail in two distinct ways:
 * WorldOutlineFormatError for bytes that do not follow the format, and std::out_of_range for data
 * that ends too soon. The test of detailFor fills the details directly and needs no bytes.
 */
#include "features/map/outline/world_outline.h"

#include <gtest/gtest.h>

#include <string>

#include "features/map/outline/outline_writer.h"
#include "features/map/rules/map_camera.h"

namespace ombrel {
namespace {

using Bytes = std::vector<uint8_t>;

// Four letters, version 1 and the number of details; the level byte of the first detail must
// follow directly.
Bytes outlineHeader(uint8_t details) {
  return Bytes{'Z', 'V', 'W', 'O', 1, details};
}

// Edges are whole degrees counted from 180 W and 90 S, so they are not negative and need no
// zigzag: west 180 is Greenwich, south 90 the equator. The order is the one the reader takes them
// in.
void appendTileBox(Bytes& out, int west, int south, int east, int north) {
  for (int edge : {west, south, east, north})
    appendOutlineVarint(out, static_cast<uint64_t>(edge));
}

// Only format errors are turned into text; an std::out_of_range passes through and fails the
// calling test.
std::string formatErrorOf(const Bytes& bytes) {
  try {
    WorldOutline::parse(bytes);
  } catch (const WorldOutlineFormatError& e) {
    return e.what();
  }
  return "";
}

TEST(WorldOutline, HeaderErrors) {
  EXPECT_TRUE(WorldOutline::parse(outlineHeader(0)).details.empty());
  // The letters are right, but a header shorter than six bytes counts as no outline, not as cut
  // data.
  EXPECT_EQ(formatErrorOf(Bytes{'Z', 'V', 'W', 'O', 1}), "not a world outline");
  EXPECT_EQ(formatErrorOf(Bytes{'X', 'V', 'W', 'O', 1, 0}), "not a world outline");
  EXPECT_EQ(formatErrorOf(Bytes{'Z', 0xD6, 'W', 'O', 1, 0}), "not a world outline");
  EXPECT_EQ(formatErrorOf(Bytes{'Z', 'V', 'W', 'O', 2, 0}), "unsupported world outline version");
}

TEST(WorldOutline, VarintsOfSixBytesAndNoMore) {
  Bytes longest = outlineHeader(1);
  longest.push_back(0);
  appendOutlineVarint(longest, 1);
  // Five bytes of 0xFF give 35 one bits and the last byte adds bit 35, which makes 2^36 - 1 =
  // 68719476735, the west edge checked below.
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})
    longest.push_back(b);
  // South, east and north; the two zeros after them are the empty area and line sets.
  appendOutlineVarint(longest, 0);
  appendOutlineVarint(longest, 0);
  appendOutlineVarint(longest, 0);
  longest.insert(longest.end(), {0, 0});
  auto outline = WorldOutline::parse(longest);
  EXPECT_DOUBLE_EQ(outline.details.at(0).tiles.at(0).x0, 68719476735.0 / 360);

  Bytes tooLong = outlineHeader(1);
  tooLong.push_back(0);
  // The sixth byte still asks for another, so the reader gives up before it reaches the 0x01.
  tooLong.insert(tooLong.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
  EXPECT_EQ(formatErrorOf(tooLong), "varint too long");
}

TEST(WorldOutline, DecodesTilesRingsAndPoints) {
  Bytes bytes = outlineHeader(1);
  bytes.push_back(3);
  appendOutlineVarint(bytes, 1);
  appendTileBox(bytes, 180, 90, 210, 180);  // 0..30 E, 0..90 N
  appendOutlineVarint(bytes, 3);            // three area rings
  appendOutlineVarint(bytes, 2);
  appendOutlineZigzag(bytes, 1000);
  appendOutlineZigzag(bytes, 9000);  // 10 E, 90 N: the top of the world
  appendOutlineVarint(bytes, 1);     // zigzag 1: -0.01 degree
  appendOutlineVarint(bytes, 2);     // zigzag 2: +0.01 degree
  appendOutlineVarint(bytes, 0);     // an empty ring
  appendOutlineVarint(bytes, 1);
  // Each ring counts from zero again: this point is 5 W. Carried on from the first ring's 9.99 E
  // it would land at 4.99 E. It lies west of the tile's box, which the decoder allows.
  appendOutlineZigzag(bytes, -500);
  appendOutlineZigzag(bytes, 0);
  appendOutlineVarint(bytes, 0);         // no lines
  bytes.insert(bytes.end(), {9, 9, 9});  // trailing bytes are ignored

  auto outline = WorldOutline::parse(bytes);
  ASSERT_EQ(outline.details.size(), 1u);
  EXPECT_EQ(outline.details[0].level, 3);
  const auto& tile = outline.details[0].tiles.at(0);
  EXPECT_DOUBLE_EQ(tile.x0, 0.5);
  EXPECT_DOUBLE_EQ(tile.x1, 210.0 / 360);
  EXPECT_DOUBLE_EQ(tile.y0, 0.0);
  EXPECT_DOUBLE_EQ(tile.y1, 0.5);
  // Running totals 2, 2 + 0 and 2 + 0 + 1: an empty ring repeats the end before it.
  EXPECT_EQ(tile.areaEnds, (std::vector<int32_t>{2, 2, 3}));
  ASSERT_EQ(tile.areas.size(), 6u);
  // 10 E is 190/360 of the world; less the tile's x0 of 0.5 that leaves 10/360, about 1820.4 tile
  // units.
  EXPECT_FLOAT_EQ(tile.areas[0], static_cast<float>(10.0 / 360 * 65536));
  EXPECT_FLOAT_EQ(tile.areas[1], static_cast<float>((0 - tile.y0) * 65536));
  // The second point is a difference from the first: 1000 - 1 = 999 hundredths, 9.99 E.
  EXPECT_FLOAT_EQ(tile.areas[2], static_cast<float>(9.99 / 360 * 65536));
  EXPECT_FLOAT_EQ(tile.areas[3], static_cast<float>((mercatorY(89.99) - tile.y0) * 65536));
  EXPECT_FLOAT_EQ(tile.areas[4], static_cast<float>(-5.0 / 360 * 65536));
  EXPECT_FLOAT_EQ(tile.areas[5], static_cast<float>(0.5 * 65536));
  EXPECT_TRUE(tile.lines.empty());
  EXPECT_TRUE(tile.lineEnds.empty());
}

TEST(WorldOutline, ALimitDecodesTheFirstDetailsAndLeavesTheRestUnread) {
  Bytes bytes = outlineHeader(2);
  bytes.push_back(0);
  appendOutlineVarint(bytes, 1);
  appendTileBox(bytes, 0, 0, 30, 30);
  appendOutlineVarint(bytes, 1);
  appendOutlineVarint(bytes, 1);
  appendOutlineZigzag(bytes, 10);
  appendOutlineZigzag(bytes, 10);
  appendOutlineVarint(bytes, 0);
  // The second detail is cut inside its tile count.
  bytes.push_back(6);
  // The continuation bit is set and no byte follows, so reading this count runs off the end.
  bytes.push_back(0xFF);

  const auto first = WorldOutline::parse(bytes, 1);
  ASSERT_EQ(first.details.size(), 1u);
  EXPECT_EQ(first.details[0].level, 0);
  EXPECT_EQ(first.details[0].tiles.at(0).areaEnds, (std::vector<int32_t>{1}));
  // With a limit of 0 just the header is checked.
  EXPECT_TRUE(WorldOutline::parse(bytes, 0).details.empty());
  EXPECT_THROW(WorldOutline::parse(bytes), std::out_of_range);
  EXPECT_THROW(WorldOutline::parse(bytes, 2), std::out_of_range);
}

TEST(WorldOutline, DataCutInsideARecordFails) {
  Bytes bytes = outlineHeader(1);
  bytes.push_back(0);
  appendOutlineVarint(bytes, 1);
  appendTileBox(bytes, 0, 0, 30, 30);
  appendOutlineVarint(bytes, 1);
  // Three points are announced and one is written, so even the longest cut is short of data.
  appendOutlineVarint(bytes, 3);
  appendOutlineZigzag(bytes, 10);
  appendOutlineZigzag(bytes, 10);
  // Starts at 6 because anything shorter fails as a header, with the other exception.
  for (size_t cut = 6; cut < bytes.size(); ++cut) {
    EXPECT_THROW(WorldOutline::parse(Bytes(bytes.begin(), bytes.begin() + cut)), std::out_of_range) << cut;
  }
}

TEST(WorldOutline, HugeCountsFailAsCutBeforeAnythingIsSized) {
  // 2^40 rings announced in a file of 20 bytes: the count alone says the data is cut.
  Bytes rings = outlineHeader(1);
  rings.push_back(0);
  appendOutlineVarint(rings, 1);
  appendTileBox(rings, 0, 0, 30, 30);
  appendOutlineVarint(rings, uint64_t{1} << 40);
  // Zeros would read as valid empty rings, so it must be the count that fails.
  while (rings.size() < 20)
    rings.push_back(0);
  EXPECT_THROW(WorldOutline::parse(rings), std::out_of_range);

  Bytes points = outlineHeader(1);
  points.push_back(0);
  appendOutlineVarint(points, 1);
  appendTileBox(points, 0, 0, 30, 30);
  appendOutlineVarint(points, 1);
  // Four bytes follow, room for two points at a byte per coordinate. Reserving first would ask for
  // 2^35 floats.
  appendOutlineVarint(points, uint64_t{1} << 34);
  points.insert(points.end(), {2, 2, 2, 2});
  EXPECT_THROW(WorldOutline::parse(points), std::out_of_range);

  Bytes tiles = outlineHeader(1);
  tiles.push_back(0);
  // Nothing follows the count, so any number of tiles above zero is too many.
  appendOutlineVarint(tiles, uint64_t{1} << 35);
  EXPECT_THROW(WorldOutline::parse(tiles), std::out_of_range);
}

TEST(WorldOutline, DetailForZoom) {
  WorldOutline outline;
  for (int level : {0, 3, 6})
    outline.details.push_back(OutlineDetail{level, {}});
  // A detail serves from its own level on: 5.99 still takes 3, and 6 takes 6.
  EXPECT_EQ(outline.detailFor(5.99)->level, 3);
  EXPECT_EQ(outline.detailFor(6)->level, 6);
  EXPECT_EQ(outline.detailFor(0)->level, 0);
  WorldOutline later;
  later.details.push_back(OutlineDetail{4, {}});
  // Zoom 1 is below the only level, and the first detail is returned rather than none.
  EXPECT_EQ(later.detailFor(1)->level, 4);
  EXPECT_EQ(WorldOutline().detailFor(3), nullptr);
}

}  // namespace
}  // namespace ombrel
