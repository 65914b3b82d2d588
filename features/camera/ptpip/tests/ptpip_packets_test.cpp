/*
 * Checks the packet builders, the PtpIn cursor, the dataset parsers and the error mapping on bytes
 * in memory, without a socket or a camera. Bytes written by hand pin down the wire layout, while
 * the dataset test builds its input with PtpOut and reads it back. PtpOut puts a length and a type
 * in front, so that test cuts off the first 8 bytes before parsing, as the parsers expect the
 * payload alone.
 */
#include "features/camera/ptpip/ptpip_packets.h"

#include <gtest/gtest.h>

#include "features/camera/ptpip/ptpip_error.h"

namespace ombrel::camera::packets_test {

// Takes ints so that a list can mix character literals with numbers such as 0xFF; each is cut to
// its low 8 bits.
Bytes bytesOf(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values)
    out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Joins kind and message with a colon. Callers that care only about the kind compare the first 8
// characters, the length of "protocol"; a read that does not fail gives "none" and so never
// matches.
template <class F>
std::string failureKind(F&& read) {
  try {
    read();
  } catch (const PtpIpError& error) {
    return error.kind() + ":" + error.message();
  }
  return "none";
}

TEST(PtpDate, ReadsTheWrittenFieldsAndRefusesWhatIsNoDay) {
  struct Case {
    const char* text;
    std::optional<media::LocalDateTime> expected;
  };
  // The valid cases show that a fraction is cut to milliseconds and that a zone changes no field.
  // Among the refused ones, 2023 is no leap year and April has no day 31. "2024035T070809" is one
  // digit short, so its day would be "5T".
  const Case cases[] = {
      {"20240305T070809", media::LocalDateTime{2024, 3, 5, 7, 8, 9, 0}},
      {"20240305T070809.5", media::LocalDateTime{2024, 3, 5, 7, 8, 9, 500}},
      {"20240305T070809.12345", media::LocalDateTime{2024, 3, 5, 7, 8, 9, 123}},
      {"20240305T070809Z", media::LocalDateTime{2024, 3, 5, 7, 8, 9, 0}},
      {"20240305T070809+0130", media::LocalDateTime{2024, 3, 5, 7, 8, 9, 0}},
      {"20240305T070809-01:30", media::LocalDateTime{2024, 3, 5, 7, 8, 9, 0}},
      {"20240229T235959", media::LocalDateTime{2024, 2, 29, 23, 59, 59, 0}},
      {"20230229T120000", std::nullopt},
      {"20241301T120000", std::nullopt},
      {"20240400T120000", std::nullopt},
      {"20240431T120000", std::nullopt},
      {"20240305T240000", std::nullopt},
      {"20240305T126000", std::nullopt},
      {"20240305T120060", std::nullopt},
      {"20240305 070809", std::nullopt},
      {"20240305T070809.", std::nullopt},
      {"20240305T070809+01", std::nullopt},
      {"20240305T070809X", std::nullopt},
      {"2024035T070809", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parsePtpDate(c.text), c.expected) << c.text;
}

TEST(PtpIn, StringsEndAtTheTerminatorAndAtTheEndOfThePayload) {
  // "Hi", its terminator and a unit after it that the count includes.
  Bytes data = bytesOf({4, 'H', 0, 'i', 0, 0, 0, 'x', 0});
  PtpIn in(data);
  EXPECT_EQ(in.string(), "Hi");
  // The count of 4 covers the unit after the terminator too, so 1 + 4 * 2 = 9 bytes are used up
  // although only "Hi" is returned.
  EXPECT_TRUE(in.atEnd());
  EXPECT_EQ(in.string(), "") << "a missing string at the very end reads as empty";

  // Announces three units, which need 6 bytes, but only 4 follow.
  Bytes overrun = bytesOf({3, 'H', 0, 'i', 0});
  EXPECT_EQ(failureKind([&] { PtpIn(overrun).string(); }),
            "protocol:The camera sent a packet this client does not understand.");
}

TEST(PtpIn, ArraysMustFitBeforeAnyElementIsRead) {
  Bytes fits = bytesOf({2, 0, 0, 0, 1, 0, 2, 0});
  EXPECT_EQ(PtpIn(fits).array16(), (std::vector<uint16_t>{1, 2}));
  // A count of 0xFFFFFFFF with two bytes behind it has to fail on the size check, before room for
  // the elements is reserved.
  Bytes huge = bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 1, 0});
  EXPECT_EQ(failureKind([&] { PtpIn(huge).array32(); }).substr(0, 8), "protocol");
  Bytes cut = bytesOf({1, 0});
  EXPECT_EQ(failureKind([&] { PtpIn(cut).u32(); }).substr(0, 8), "protocol");
}

TEST(PtpPackets, RequestsHaveTheirFixedLayouts) {
  Bytes init = initCommandRequest(ptpGuid({0x101, 2, -1}), "Ombrel");
  // 8 bytes of length and type, 16 of GUID, 14 for the six letters and their terminator, and 4 for
  // the closing value make 42. That value therefore starts at 38.
  ASSERT_EQ(init.size(), 42u);
  EXPECT_EQ(readUint32Le(init.data()), 42u);
  EXPECT_EQ(readUint32Le(init.data() + 4), 1u);
  EXPECT_EQ(init[8], 0x01) << "GUID bytes keep their low 8 bits";
  EXPECT_EQ(init[10], 0xFF);
  EXPECT_EQ(init[11], 0x00) << "a short GUID list is padded with zeros";
  EXPECT_EQ(readUint32Le(init.data() + 38), 0x00010000u);

  // Six parameters are given so that the last one must be dropped. The fixed part is 18 bytes: 8
  // of header, a 32-bit value at 8, the code at 12 and the transaction id at 14.
  Bytes op = operationRequest(0x1007, 9, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(op.size(), 18u + 4 * 5) << "at most five parameters go out";
  EXPECT_EQ(readUint32Le(op.data() + 8), 1u);
  EXPECT_EQ(op[12] | op[13] << 8, 0x1007);
  EXPECT_EQ(readUint32Le(op.data() + 14), 9u);
  EXPECT_EQ(probeResponse(), bytesOf({8, 0, 0, 0, 14, 0, 0, 0}));
}

TEST(PtpPackets, TransactionIdsWrapToOne) {
  EXPECT_EQ(nextPtpTransactionId(0), 1u);
  // 0xFFFFFFFE is the highest id handed out; the step after it goes to 1, passing over both
  // 0xFFFFFFFF and 0.
  EXPECT_EQ(nextPtpTransactionId(0xFFFFFFFD), 0xFFFFFFFEu);
  EXPECT_EQ(nextPtpTransactionId(0xFFFFFFFE), 1u);
}

TEST(PtpErrors, ResponseCodesMapToTheirKindsAndShowTheCode) {
  struct Case {
    uint16_t code;
    const char* kind;
  };
  // Several codes may share a kind, as 0x2007 and 0x201F do, so the code is kept beside it to tell
  // them apart.
  const Case cases[] = {{0x2003, "closed"},    {0x2005, "unsupported"}, {0x2014, "unsupported"},
                        {0x2007, "cancelled"}, {0x201F, "cancelled"},   {0x2013, "no_card"},
                        {0x201A, "gone"},      {0x2012, "protected"},   {0x2019, "busy"},
                        {0x2002, "camera"}};
  for (const auto& c : cases) {
    PtpIpError error = ptpResponseError(c.code);
    EXPECT_EQ(error.kind(), c.kind) << std::hex << c.code;
    EXPECT_EQ(error.code(), c.code);
  }
  // With a code, what() shows it as hex after the kind; the error below has none and leaves that
  // part out.
  EXPECT_STREQ(ptpResponseError(0x200E).what(),
               "PtpIpError(protected, 0x200e): The camera does not allow this; the object or the card is "
               "protected.");
  EXPECT_STREQ(PtpIpError("The camera is busy.", "busy").what(), "PtpIpError(busy): The camera is busy.");
}

TEST(PtpDatasets, ObjectInfoReadsItsFieldsAndDeviceInfoTrims) {
  // The type does not matter here, since it is cut off with the header.
  PtpOut object(0);
  // The fields must follow the order in which parseObjectInfo reads them, the skipped ones
  // included; one left out would shift all that come after it.
  object.u32(0x10001).u16(0x3801).u16(0).u32(512).u16(0);
  for (int i = 0; i < 6; ++i)
    object.u32(0);
  object.u32(77).u16(0).u32(0).u32(0).string("P1.JPG").string("20240305T070809");
  Bytes packet = object.finish();
  PtpObjectInfo info = parseObjectInfo(5, ByteView(packet).subspan(8));
  EXPECT_EQ(info.handle, 5u);
  EXPECT_EQ(info.size, 512u);
  EXPECT_EQ(info.parent, 77u);
  EXPECT_EQ(info.fileName, "P1.JPG");
  EXPECT_EQ(info.captured, (media::LocalDateTime{2024, 3, 5, 7, 8, 9, 0}));

  PtpOut device(0);
  // The 2 is the element count of the operation list, and its two codes follow directly.
  device.u16(100).u32(0).u16(0).string("").u16(0).u32(2).u16(0x1001).u16(0x100B);
  // An empty list is just a zero count, so these stand for the four lists the parser skips.
  for (int i = 0; i < 4; ++i)
    device.u32(0);
  // The payload stops after the version string, so the serial number is absent, not merely empty.
  device.string("  Maker Inc ").string(" Model X ").string("1.0");
  Bytes devicePacket = device.finish();
  PtpDeviceInfo read = parseDeviceInfo(ByteView(devicePacket).subspan(8));
  EXPECT_EQ(read.manufacturer, "Maker Inc");
  EXPECT_EQ(read.model, "Model X");
  EXPECT_EQ(read.serialNumber, "") << "a serial number missing at the end reads as empty";
  EXPECT_EQ(read.operationsSupported, (std::set<uint16_t>{0x1001, 0x100B}));
}

}  // namespace ombrel::camera::packets_test
