/*
 * Runs PtpIpClient against a scripted PtpIpStandIn over loopback. A test fills a script with
 * objects, response codes, probes, silences or raw replies, starts the camera with it and points a
 * client at its port. It then checks two sides: the result or failure kind the client reports, and
 * what the camera recorded in seen. The client has to be opened before its operations work, and
 * after a fatal failure or a close they report "closed". Where a late packet could change the
 * record, the test shuts both ends down before reading it.
 */
#include "features/camera/ptpip/ptpip_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "testing/src/cameras/ptpip_stand_in.h"
#include "testing/src/temp_dir.h"

namespace ombrel::camera::client_test {

using namespace std::chrono_literals;
using testing::PtpIpStandIn;
using testing::PtpStandInObject;
using testing::PtpStandInScript;
using testing::PtpTransfer;

// Short waits: a stand-in that stays silent fails a read quickly.
PtpIpWaits quickWaits() {
  // Tests that need a quick timeout or a read that hangs change command on their own copy, to
  // 200ms or 60s.
  PtpIpWaits waits;
  waits.connect = 2s;
  waits.command = 2s;
  waits.confirmation = 2s;
  waits.closeSession = 1s;
  return waits;
}

std::unique_ptr<PtpIpClient> clientFor(const PtpIpStandIn& camera, PtpIpWaits waits = quickWaits()) {
  // The list of three is deliberately shorter than a GUID; the first test checks that it reaches
  // the camera padded to 16 bytes.
  return std::make_unique<PtpIpClient>("127.0.0.1", camera.port(), std::vector<int>{1, 2, 3}, waits);
}

// The failure of `run` as "kind" (and the code in hex when there is one), "none" without one.
template <class F>
std::string failureOf(F&& run) {
  try {
    run();
  } catch (const PtpIpError& error) {
    std::ostringstream out;
    out << error.kind();
    // The code is printed without a 0x prefix and in lower case, so a refused delete with 0x200E
    // reads "protected:200e". Exceptions of other types pass through and fail the test.
    if (error.code()) out << ":" << std::hex << *error.code();
    return out.str();
  }
  return "none";
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators keep whitespace bytes, which formatted reading would skip. A file that
  // cannot be opened reads as empty.
  return {std::istreambuf_iterator<char>(in), {}};
}

PtpStandInScript cardOfTwo() {
  PtpStandInScript script;
  // The folder that holds both photos, so a listing of this card gives three handles.
  script.objects.push_back({.handle = 10, .format = 0x3001, .name = "100STAND"});
  // The eight bytes repeated 100,000 times make the 800,000 bytes that the size and transfer tests
  // expect.
  script.objects.push_back({.handle = 11,
                            .parent = 10,
                            .name = "IMG_0001.JPG",
                            .captureDate = "20240305T070809",
                            .data = "abcdefgh",
                            .repeat = 100'000});
  // This photo has no capture date and answers a delete with 0x200E, for the tests of a missing
  // date and of a refused operation.
  script.objects.push_back(
      {.handle = 12, .parent = 10, .name = "IMG_0002.JPG", .data = "xyz", .deleteCode = 0x200E});
  return script;
}

TEST(PtpIpClientOpen, IntroducesItselfAndReadsTheDevice) {
  PtpIpStandIn camera(cardOfTwo());
  auto client = clientFor(camera);
  PtpDeviceInfo info = client->open();
  EXPECT_EQ(info.manufacturer, "Stand-in Optics Co.");
  EXPECT_EQ(info.model, "SI 1");
  EXPECT_EQ(info.serialNumber, "SN0001");
  EXPECT_TRUE(info.operationsSupported.count(0x100B));
  // A second open is a mistake of the caller, so it throws a logic_error and not a PtpIpError.
  EXPECT_THROW(client->open(), std::logic_error);

  auto seen = camera.seen();
  EXPECT_EQ(seen.name, "Ombrel");
  EXPECT_EQ(seen.guid, (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(seen.connections, 2) << "a command and an event channel";
  // Guards the indexing below, which would read past the end if fewer operations had arrived.
  ASSERT_GE(seen.transactionIds.size(), 2u);
  EXPECT_EQ(seen.operations[0], ptp::kOpenSession);
  EXPECT_EQ(seen.transactionIds[0], 0u) << "OpenSession carries id 0";
  EXPECT_EQ(seen.transactionIds[1], 1u);
}

TEST(PtpIpClientOpen, HandshakeOutcomes) {
  struct Case {
    std::optional<uint32_t> initFail;
    uint16_t openCode;
    const char* failure;
  };
  // With an initFail reason the handshake itself is turned down, and the failure has no response
  // code. Without one, the answer to OpenSession decides, so the same kind "busy" then shows its
  // code as "busy:2019".
  const Case cases[] = {
      {1, 0x2001, "refused"},
      {2, 0x2001, "busy"},
      {3, 0x2001, "failed"},
      {std::nullopt, 0x201E, "none"},  // a session already open counts as open
      {std::nullopt, 0x2019, "busy:2019"},
  };
  for (const auto& c : cases) {
    PtpStandInScript script;
    script.initFail = c.initFail;
    script.openSessionCode = c.openCode;
    script.probeBeforeAck = true;  // a probe during the handshake is read past
    PtpIpStandIn camera(script);
    auto client = clientFor(camera);
    EXPECT_EQ(failureOf([&] { client->open(); }), c.failure) << c.openCode;
  }
}

TEST(PtpIpClientOpen, UnreachableAndSilentCameras) {
  std::unique_ptr<PtpIpStandIn> gone = std::make_unique<PtpIpStandIn>(PtpStandInScript{});
  uint16_t port = gone->port();
  gone.reset();
  PtpIpClient nobody("127.0.0.1", port, {}, quickWaits());
  EXPECT_EQ(failureOf([&] { nobody.open(); }), "unreachable");

  PtpStandInScript silent;
  // The handshake still succeeds; only the answer to OpenSession is missing, so the command wait
  // is the one that runs out.
  silent.silentOn = {ptp::kOpenSession};
  PtpIpStandIn camera(silent);
  PtpIpWaits waits = quickWaits();
  waits.command = 200ms;
  auto client = clientFor(camera, waits);
  EXPECT_EQ(failureOf([&] { client->open(); }), "timeout");
  EXPECT_EQ(failureOf([&] { client->storageIds(); }), "closed") << "a failed open leaves the client closed";
}

TEST(PtpIpClientOperations, ListsTheCardAndKeepsTheConnectionAfterARefusal) {
  PtpIpStandIn camera(cardOfTwo());
  auto client = clientFor(camera);
  client->open();
  EXPECT_EQ(client->storageIds(), (std::vector<uint32_t>{0x00010001}));
  EXPECT_EQ(client->objectHandles(0x00010001), (std::vector<uint32_t>{10, 11, 12}));
  PtpObjectInfo info = client->objectInfo(11);
  EXPECT_EQ(info.fileName, "IMG_0001.JPG");
  EXPECT_EQ(info.parent, 10u);
  EXPECT_EQ(info.size, 800'000u);
  // An object without a date is still read, with captured left empty.
  EXPECT_FALSE(client->objectInfo(12).captured);

  // Two refusals in a row, then a delete that must work: an error response ends the operation, not
  // the connection.
  EXPECT_EQ(failureOf([&] { client->deleteObject(12); }), "protected:200e");
  EXPECT_EQ(failureOf([&] { client->objectInfo(99); }), "gone:2009");
  EXPECT_NO_THROW(client->deleteObject(11)) << "a refused operation keeps the connection";
  EXPECT_EQ(camera.seen().deleted, (std::vector<uint32_t>{11}));
  EXPECT_TRUE(client->responds(1s));
}

TEST(PtpIpClientOperations, ProbesOnEitherChannelAreAnswered) {
  PtpStandInScript script = cardOfTwo();
  script.probeOnEvents = true;
  script.transfer = PtpTransfer::probeMidway;
  PtpIpStandIn camera(script);
  testing::TempDir dir;
  auto client = clientFor(camera);
  client->open();
  EXPECT_EQ(client->getObject(11, (dir / "a").string()), 800'000u)
      << "the transfer continues after the probe";
  // The event channel runs apart from the transfer, so its probe answer may come later than the
  // last data. Both ends are shut down before the answers are counted.
  client->close();
  camera.stop();
  auto seen = camera.seen();
  EXPECT_EQ(seen.commandProbeResponses, 1);
  EXPECT_EQ(seen.eventProbeResponses, 1);
}

TEST(PtpIpClientGetObject, TransferOutcomes) {
  struct Case {
    PtpTransfer transfer;
    const char* failure;
  };
  // The first three are valid ways to send the same object and must give the same file. The last
  // two break off or fall short, and must fail with their own kind.
  const Case cases[] = {
      {PtpTransfer::plain, "none"},
      {PtpTransfer::noStartData, "none"},
      {PtpTransfer::unknownLength, "none"},
      {PtpTransfer::oneByteShort, "short"},
      {PtpTransfer::cancelMidway, "cancelled"},
  };
  for (const auto& c : cases) {
    PtpStandInScript script = cardOfTwo();
    script.transfer = c.transfer;
    PtpIpStandIn camera(script);
    testing::TempDir dir;
    auto target = dir / "IMG_0001.JPG";
    auto client = clientFor(camera);
    client->open();
    // Set only when getObject returns, so it is checked only in the cases that succeed.
    uint64_t count = 0;
    EXPECT_EQ(failureOf([&] { count = client->getObject(11, target.string()); }), c.failure);
    if (std::string(c.failure) == "none") {
      EXPECT_EQ(count, 800'000u);
      std::string content = readFile(target);
      ASSERT_EQ(content.size(), 800'000u);
      // The last eight of 800,000 bytes start at 799,992. A lost or doubled byte earlier on would
      // shift this pattern.
      EXPECT_EQ(content.substr(799'992), "abcdefgh");
    } else {
      EXPECT_FALSE(std::filesystem::exists(target)) << "a failed copy leaves no file";
    }
  }
}

TEST(PtpIpClientGetObject, AnUnopenableTargetFailsAloneAndKeepsTheConnection) {
  PtpIpStandIn camera(cardOfTwo());
  testing::TempDir dir;
  auto client = clientFor(camera);
  client->open();
  // The folder "missing" does not exist, so the file cannot be created. That is a local fault,
  // reported as a system_error and not as a camera failure.
  EXPECT_THROW(client->getObject(11, (dir / "missing" / "x").string()), std::system_error);
  // Three bytes, "xyz": the next transfer starts cleanly, with nothing left over from the one
  // before.
  EXPECT_EQ(client->getObject(12, (dir / "y").string()), 3u);
}

TEST(PtpIpClientFraming, MalformedPacketsEndTheConnection) {
  using testing::le16;
  using testing::le32;
  using testing::ptpPacket;
  struct Case {
    const char* what;
    std::string reply;
  };
  // The lengths count the 8-byte header: 64 MiB + 9 announces a payload one byte over the limit,
  // and 11 is one short of a data packet's header and transaction id. The last case is framed
  // correctly, but its list announces 1000 handles and holds one.
  const Case cases[] = {
      {"length below 8", le32(7) + le32(7)},
      {"data packet below 12", ptpPacket(9, le32(1) + testing::le64(4)) + le32(11) + le32(10) + "abc"},
      {"response over 64 MiB", le32(64u * 1024 * 1024 + 9) + le32(7)},
      {"data announced over 64 MiB", ptpPacket(9, le32(1) + testing::le64(64ull * 1024 * 1024 + 1))},
      {"response without its code", ptpPacket(7, "x")},
      {"handle list past its data",
       ptpPacket(12, le32(1) + le32(1000) + le32(5)) + ptpPacket(7, le16(0x2001) + le32(1))},
  };
  for (const auto& c : cases) {
    PtpStandInScript script;
    // Replaces the answer to this one operation, so open still gets normal replies.
    script.rawReplies[ptp::kGetStorageIds] = c.reply;
    PtpIpStandIn camera(script);
    auto client = clientFor(camera);
    client->open();
    EXPECT_EQ(failureOf([&] { client->storageIds(); }), "protocol") << c.what;
    // The camera has no raw reply for this operation, so "closed" shows that the client itself
    // gave up the connection.
    EXPECT_EQ(failureOf([&] { client->objectHandles(1); }), "closed") << c.what;
  }
}

TEST(PtpIpClientClose, IdleCloseEndsTheSessionAndAPendingOneDoesNot) {
  {
    PtpIpStandIn camera(cardOfTwo());
    auto client = clientFor(camera);
    client->open();
    client->close();
    // Closing twice must do no harm.
    client->close();
    EXPECT_TRUE(camera.awaitOperation(ptp::kCloseSession));
    EXPECT_EQ(failureOf([&] { client->storageIds(); }), "closed");
  }
  PtpStandInScript script = cardOfTwo();
  script.silentOn = {ptp::kGetStorageIds};
  PtpIpStandIn camera(script);
  PtpIpWaits waits = quickWaits();
  waits.command = 60s;  // the pending read ends because of the close, not its wait
  auto client = clientFor(camera, waits);
  client->open();
  // Runs on its own thread, because storageIds blocks until the close below. It returns the
  // message so that the exact sentence can be compared.
  auto pending = std::async(std::launch::async, [&] {
    try {
      client->storageIds();
    } catch (const PtpIpError& error) {
      return error.message();
    }
    return std::string("none");
  });
  // Waits until the request has reached the camera; a close before that would not meet a pending
  // read.
  ASSERT_TRUE(camera.awaitOperation(ptp::kGetStorageIds));
  client->close();
  EXPECT_EQ(pending.get(), "The connection is closed.");
  // Destroying the client and stopping the camera first makes sure that a CloseSession sent late
  // would still be in the record.
  client.reset();
  camera.stop();
  auto ops = camera.seen().operations;
  EXPECT_EQ(std::count(ops.begin(), ops.end(), ptp::kCloseSession), 0)
      << "no CloseSession while one is pending";
}

TEST(PtpIpClientClose, RespondsGivesUpWhileTheQueueIsBusy) {
  PtpStandInScript script = cardOfTwo();
  script.silentOn = {ptp::kGetObjectHandles};
  PtpIpStandIn camera(script);
  PtpIpWaits waits = quickWaits();
  waits.command = 60s;
  auto client = clientFor(camera, waits);
  client->open();
  auto busy = std::async(std::launch::async, [&] { return failureOf([&] { client->objectHandles(1); }); });
  ASSERT_TRUE(camera.awaitOperation(ptp::kGetObjectHandles));
  // The unanswered objectHandles call holds the queue for up to 60s, so responds must return false
  // after its own 50ms instead of waiting its turn.
  EXPECT_FALSE(client->responds(50ms));
  // Also ends the blocked call; without it, the get below would wait out the full 60s.
  client->close();
  EXPECT_EQ(busy.get(), "closed");
}

}  // namespace ombrel::camera::client_test
