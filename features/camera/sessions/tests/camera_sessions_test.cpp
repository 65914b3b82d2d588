#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "features/camera/sessions/camera_http_link.h"
#include "features/camera/sessions/camera_session.h"
#include "testing/src/cameras/http_camera_stand_in.h"
#include "testing/src/cameras/ptpip_stand_in.h"
#include "testing/src/temp_dir.h"

namespace ombrel::camera::sessions_test {

using namespace std::chrono_literals;
using testing::HttpCameraFile;
using testing::HttpCameraKind;
using testing::HttpCameraStandIn;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a mismatch.
std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Folds the error into "kind: message" so one comparison checks both. "none" means nothing was
// thrown; exceptions of other types pass through and fail the test.
template <class F>
std::string linkFailure(F&& run) {
  try {
    run();
  } catch (const CameraLinkError& error) {
    return error.kind() + ": " + error.message();
  }
  return "none";
}

CameraMatches anyCamera() {
  return [](const CameraInfo&) { return true; };
}

struct HttpRig {
  HttpRig(HttpCameraKind kind, std::vector<HttpCameraFile> files) : camera(kind, std::move(files)) {
    addresses.om = addresses.gopro = addresses.ricoh = camera.baseUrl();
    // Short enough for several keep-alives to fall within one test.
    addresses.goProKeepAlive = 20ms;
  }
  std::unique_ptr<CameraSession> session(CameraKind kind, CameraMatches matches = anyCamera()) {
    return makeCameraSession(kind, link, std::move(matches), std::nullopt, std::nullopt, {}, addresses);
  }
  HttpCameraStandIn camera;
  CameraHttpLink link;
  CameraAddresses addresses;
  testing::TempDir dir;
};

// Keeps the listing's order, so the comparisons also check the order of the files.
std::vector<std::string> pathsOf(const std::vector<CameraFile>& files) {
  std::vector<std::string> out;
  for (const auto& file : files)
    out.push_back(CameraLink::pathOf(file));
  return out;
}

// The card holds both "A" and "A&B.JPG" on purpose: an unescaped ampersand in the erase request
// would cut the name down to "A" and hit the wrong file.
TEST(OmSession, ListsDownloadsAndErasesOnlyTheNamedFile) {
  HttpRig rig(
      HttpCameraKind::om,
      {{.folder = "/DCIM/100OLYMP", .name = "A", .content = "plain"},
       {.folder = "/DCIM/100OLYMP", .name = "A&B.JPG", .content = "amp", .date = 22629, .time = 14597},
       {.folder = "/DCIM/100OLYMP", .name = "C D.ORF", .content = "raw"},
       {.folder = "/DCIM/101OLYMP", .name = "E.MOV", .content = "movie"}});
  auto session = rig.session(CameraKind::om);
  EXPECT_TRUE(session->answers());
  EXPECT_EQ(session->info(), (CameraInfo{"E-M1MarkIII", "BHX123"}));
  EXPECT_FALSE(session->canDelete()) << "unknown until the listing read the commands";
  auto files = session->listFiles();
  EXPECT_EQ(pathsOf(files), (std::vector<std::string>{"/DCIM/100OLYMP/A&B.JPG", "/DCIM/100OLYMP/C D.ORF",
                                                      "/DCIM/101OLYMP/E.MOV"}))
      << "files without a media extension and files directly in /DCIM are left out";
  EXPECT_TRUE(session->canDelete());
  EXPECT_EQ(files[0].stamp, "22629|14597");

  auto target = rig.dir / "spaced.orf";
  // The result is the byte count, 3 for "raw", and the space in the name has to survive the trip
  // through the URL.
  EXPECT_EQ(session->download(files[1], target.string()), 3u);
  EXPECT_EQ(contentOf(target), "raw");

  EXPECT_TRUE(session->remove(files[0]));
  EXPECT_EQ(rig.camera.remaining(),
            (std::vector<std::string>{"/DCIM/100OLYMP/A", "/DCIM/100OLYMP/C D.ORF", "/DCIM/101OLYMP/E.MOV"}))
      << "the erase names the file with the ampersand, not the one its name begins with";
  session->switchOff();
  session->close();
}

TEST(OmSession, RefusalsAndOtherCameras) {
  HttpRig rig(HttpCameraKind::om, {{.folder = "/DCIM/100OLYMP", .name = "P1.JPG", .content = "x"}});
  // Leaves the erase command out of the camera's list, so canDelete() stays false even after a
  // listing.
  rig.camera.eraseListed = false;
  // The camera does answer here; the matcher alone turns the probe into false.
  EXPECT_FALSE(rig.session(CameraKind::om, [](const CameraInfo&) { return false; })->answers());
  auto session = rig.session(CameraKind::om);
  auto files = session->listFiles();
  EXPECT_FALSE(session->canDelete());

  CameraFile gone = files[0];
  // A copy of a listed file with a name that is not on the card, which makes the camera answer
  // 404.
  gone.name = "GONE.JPG";
  auto target = rig.dir / "gone.jpg";
  EXPECT_EQ(linkFailure([&] { session->download(gone, target.string()); }),
            "http_404: The camera did not hand over a file.");
  // A refused download must leave neither the target nor a partial file behind.
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(target.string() + ".part"));
}

TEST(GoProSession, InfoFallsBackAndTheKeepAliveRunsOneAtATime) {
  HttpRig rig(HttpCameraKind::gopro,
              {{.folder = "100GOPRO", .name = "GOPR0001.JPG", .content = "jpeg", .seconds = 1700000000},
               {.folder = "100GOPRO", .name = "A&B.MP4", .content = "mp4"},
               {.folder = "100GOPRO", .name = "A", .content = "a"}});
  // Makes the first info path fail, so the result has to come from the second.
  rig.camera.onlySecondInfo = true;
  rig.camera.keepAliveMs = 60;
  auto session = rig.session(CameraKind::gopro);
  EXPECT_TRUE(session->answers());
  EXPECT_EQ(session->info(), (CameraInfo{"GoPro HERO9 Black", "C3333"}));
  auto files = session->listFiles();
  // "A" is on the card but has no media extension, so it is not listed. It stays there as the file
  // that a badly escaped delete of "A&B.MP4" would hit.
  ASSERT_EQ(pathsOf(files), (std::vector<std::string>{"100GOPRO/GOPR0001.JPG", "100GOPRO/A&B.MP4"}));
  EXPECT_EQ(session->download(files[0], (rig.dir / "a.jpg").string()), 4u);
  EXPECT_TRUE(session->remove(files[1]));
  EXPECT_EQ(rig.camera.remaining(), (std::vector<std::string>{"100GOPRO/GOPR0001.JPG", "100GOPRO/A"}));
  // Keep-alives tick every 20 ms and take 60 ms: they wait for each other instead of piling up.
  while (rig.camera.keepAlives() < 3)
    std::this_thread::sleep_for(10ms);
  // close() joins the keep-alive thread, so the count read next can no longer change.
  session->close();
  EXPECT_EQ(rig.camera.mostKeepAlivesAtOnce(), 1);
}

TEST(RicohSession, LeavesOutFilesWithoutInfoAndNeverDeletes) {
  HttpRig rig(
      HttpCameraKind::ricoh,
      {{.folder = "100RICOH", .name = "R0001.JPG", .content = "one", .datetime = "2024-03-05T07:08:09"},
       {.folder = "100RICOH", .name = "R0002.JPG", .content = "two", .infoMissing = true}});
  // The second file's info request fails, which removes that file from the listing without failing
  // the call.
  auto session = rig.session(CameraKind::ricoh);
  EXPECT_TRUE(session->answers());
  EXPECT_EQ(session->info(), (CameraInfo{"RICOH GR III", "00112233"}));
  auto files = session->listFiles();
  ASSERT_EQ(pathsOf(files), (std::vector<std::string>{"100RICOH/R0001.JPG"}));
  EXPECT_EQ(files[0].stamp, "2024-03-05T07:08:09");
  EXPECT_EQ(session->download(files[0], (rig.dir / "r.jpg").string()), 3u);
  EXPECT_FALSE(session->canDelete());
  // Comparing the request counts shows that remove() returns false by itself, not because the
  // camera refused.
  size_t before = rig.camera.requests().size();
  EXPECT_FALSE(session->remove(files[0]));
  EXPECT_EQ(rig.camera.requests().size(), before) << "nothing is sent";
}

// Pins both sides of the limit: a body of exactly kCameraAnswerLimit bytes is returned whole, and
// one byte more fails.
TEST(CameraHttpLink, AnswersUpTo32MiBAreHeldAndLargerOnesFail) {
  testing::HttpTestServer server;
  server.server().Get("/exact", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kCameraAnswerLimit, 'x'), "application/octet-stream");
  });
  server.server().Get("/over", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kCameraAnswerLimit + 1, 'x'), "application/octet-stream");
  });
  server.start();
  CameraHttpLink link;
  EXPECT_EQ(link.get(server.baseUrl() + "/exact").bytes.size(), static_cast<size_t>(kCameraAnswerLimit));
  // "endless:" is eight characters long; the next check starts at 9 to skip the space and read the
  // message alone.
  EXPECT_EQ(linkFailure([&] { link.get(server.baseUrl() + "/over"); }).substr(0, 8), "endless:");
  EXPECT_EQ(linkFailure([&] { link.get(server.baseUrl() + "/over"); }).substr(9),
            "The camera stopped answering.");
}

TEST(CameraHttpLink, JsonOnlyFromObjectsOfAnswers200) {
  EXPECT_TRUE(CameraLink::json({200, toBytes(R"({"a":1})")}));
  // The byte 0xff cannot occur in valid UTF-8, yet the object must still be accepted.
  EXPECT_TRUE(CameraLink::json({200, toBytes("{\"a\":\"\xff\"}")})) << "malformed UTF-8 is replaced";
  EXPECT_FALSE(CameraLink::json({404, toBytes(R"({"a":1})")}));
  EXPECT_FALSE(CameraLink::json({200, toBytes("[1]")}));
  EXPECT_FALSE(CameraLink::json({200, toBytes(std::string(65, '[') + std::string(65, ']'))}));
}

// PTP/IP sessions over the stand-in camera.
struct PtpRig {
  // Two-second waits keep a stalled exchange from holding up the run for long.
  explicit PtpRig(testing::PtpStandInScript script) : camera(std::move(script)) {
    addresses.ptpip.connect = addresses.ptpip.command = addresses.ptpip.confirmation = 2s;
  }
  std::unique_ptr<CameraSession> session(std::optional<std::string> host = "127.0.0.1",
                                         CameraMatches matches = anyCamera()) {
    return makeCameraSession(CameraKind::ptpip, link, std::move(matches), std::move(host), camera.port(), {},
                             addresses);
  }
  testing::PtpIpStandIn camera;
  CameraHttpLink link;
  CameraAddresses addresses;
  testing::TempDir dir;
};

// A card with one object for each case of the listing: a folder, a dated file in it, a file of
// unknown size that refuses deletion, a file that is not media and, on the second storage, a file
// without a parent folder.
testing::PtpStandInScript ptpCard() {
  testing::PtpStandInScript script;
  script.manufacturer = "Nikon Corporation";
  script.model = "Z 6_2";
  script.storages = {0x00010001, 0x00020001};
  script.objects = {
      {.handle = 1, .format = 0x3001, .name = "100NCZ_6"},
      {.handle = 2, .parent = 1, .name = "DSC_0001.NEF", .captureDate = "20240305T070809", .data = "nef"},
      {.handle = 3,
       .parent = 1,
       .name = "DSC_0002.JPG",
       .data = "jpg",
       .sizeField = 0xFFFFFFFF,
       .deleteCode = 0x200E},
      {.handle = 4, .parent = 1, .name = "NOTES.TXT", .data = "t"},
      {.handle = 5, .storage = 0x00020001, .name = "TOP.JPG", .data = "top"},
  };
  return script;
}

TEST(PtpIpSession, NamesListsCopiesAndDeletes) {
  PtpRig rig(ptpCard());
  auto session = rig.session();
  // No client exists yet, so this probe passes through the plain connection test; the same call
  // after info() takes the other branch.
  EXPECT_TRUE(session->answers()) << "before info: a TCP connection";
  EXPECT_EQ(session->info(), (CameraInfo{"Nikon Z 6_2", "SN0001"}));
  EXPECT_TRUE(session->answers()) << "after info: the storage list";
  EXPECT_EQ(rig.camera.seen().guid, std::vector<uint8_t>(16, 0)) << "no GUID given: 16 zero bytes";

  auto files = session->listFiles();
  // The folder object lends its name to its files and is not listed itself, and NOTES.TXT is
  // dropped by its extension. TOP.JPG has no parent, so its folder is the storage number:
  // 0x00020001 is 2·65536 + 1 = 131073.
  ASSERT_EQ(pathsOf(files),
            (std::vector<std::string>{"100NCZ_6/DSC_0001.NEF", "100NCZ_6/DSC_0002.JPG", "131073/TOP.JPG"}));
  EXPECT_EQ(files[0].stamp, "20240305T070809");
  EXPECT_EQ(files[0].handle, 2u);
  // The size field 0xFFFFFFFF means unknown and is reported as -1. The same file has no capture
  // date, hence the empty stamp and order 0.
  EXPECT_EQ(files[1].size, -1);
  EXPECT_EQ(files[1].stamp, "");
  EXPECT_EQ(files[1].order, 0);

  auto target = rig.dir / "a.nef";
  EXPECT_EQ(session->download(files[0], target.string()), 3u);
  EXPECT_EQ(contentOf(target), "nef");
  EXPECT_FALSE(std::filesystem::exists(target.string() + ".part"));

  EXPECT_TRUE(session->canDelete());
  // The refusal comes back as false rather than as an exception, and the next delete must still
  // work over the same connection.
  EXPECT_FALSE(session->remove(files[1])) << "a protected file";
  EXPECT_TRUE(session->remove(files[0])) << "the connection stayed";
  CameraFile unhandled = files[0];
  // PTP/IP addresses a file by handle, not by path, so without one the download fails before any
  // file is created.
  unhandled.handle.reset();
  EXPECT_EQ(linkFailure([&] { session->download(unhandled, target.string()); }),
            "handle: The camera stopped answering.");
  session->close();
  // The second close() finds no client and must do nothing.
  session->close();
}

TEST(PtpIpSession, AddressesAndRefusals) {
  PtpRig rig(ptpCard());
  rig.addresses.gateway = [] { return std::optional<std::string>("127.0.0.1"); };
  // The blanks are trimmed away, which leaves the gateway as the source of the address.
  EXPECT_TRUE(rig.session("   ")->info()) << "a host of spaces falls back to the router";
  // An empty function means there is no router to ask. Without a host as well, the probe says
  // false while info() throws no_host.
  rig.addresses.gateway = nullptr;
  auto hostless = rig.session(std::nullopt);
  EXPECT_FALSE(hostless->answers());
  EXPECT_EQ(linkFailure([&] { hostless->info(); }),
            "no_host: The camera's address is not known. Type it in under the camera's settings.");
  // The connection itself succeeds; the error comes from the matcher, after the camera has given
  // its name.
  EXPECT_EQ(linkFailure([&] { rig.session("127.0.0.1", [](const CameraInfo&) { return false; })->info(); }),
            "other_camera: Another camera answered at this address.");

  testing::PtpStandInScript busy = ptpCard();
  busy.initFail = 2;
  PtpRig busyRig(busy);
  EXPECT_EQ(linkFailure([&] { busyRig.session()->info(); }),
            "busy: The camera is busy, perhaps with another connection.");
  testing::PtpStandInScript refused = ptpCard();
  refused.initFail = 1;
  PtpRig refusedRig(refused);
  // Compares the kind alone, nine characters with the colon and space, so the longer message can
  // be reworded freely.
  EXPECT_EQ(linkFailure([&] { refusedRig.session()->info(); }).substr(0, 9), "refused: ");

  // Without info() there is no client, so listing reports a closed session, and close() must cope
  // with having nothing to close.
  auto never = rig.session();
  EXPECT_EQ(linkFailure([&] { never->listFiles(); }), "closed: The camera stopped answering.");
  never->close();
}

}  // namespace ombrel::camera::sessions_test
