// The visitors' page in Chromium: a small library with real file keys, photos made with ffmpeg, published
// by the link engine into the S3 stand-in on loopback; a Node script drives the browser and reports what
// it saw.

#include <gtest/gtest.h>
#include <sodium.h>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core_base/src/base64.h"
#include "core_base/src/clock.h"
#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/kdf_runner.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/sodium.h"
#include "core_links/src/engine/link_engine.h"
#include "core_links/src/formats/b64u.h"
#include "core_links/src/formats/link_address.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/links/contrib/contrib_collector.h"
#include "testing/src/browser_runner.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/screenshot_compare.h"
#include "testing/src/temp_dir.h"

namespace fs = std::filesystem;

namespace ombrel::links::viewer_test {

// A file that cannot be opened reads as empty bytes and raises no error, so a wrong path shows
// only in the comparison or upload that follows.
Bytes readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& path, ByteView bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Pictures and a clip made once for the whole program.
struct Media {
  // The process id in the name keeps test programs that run at the same time from writing into, or
  // removing, each other's pictures.
  fs::path dir;
  Media() {
    dir = fs::temp_directory_path() / ("ombrel_viewer_media_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Every source is generated by ffmpeg's lavfi input, so no sample pictures are needed on disk.
    // The three photos differ in pattern, and photo3 is upright where the others are wide.
    const std::vector<std::pair<std::string, std::string>> jobs = {
        {"photo1.jpg", "-f lavfi -i testsrc2=size=1200x800 -frames:v 1 -q:v 3"},
        {"photo2.jpg", "-f lavfi -i smptebars=size=1200x800 -frames:v 1 -q:v 3"},
        {"photo3.jpg", "-f lavfi -i rgbtestsrc=size=800x1200 -frames:v 1 -q:v 3"},
        {"clip.mp4",
         "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -c:v libx264 -pix_fmt yuv420p -movflags "
         "+faststart"},
    };
    for (const auto& [name, args] : jobs)
      ffmpeg(args + " " + (dir / name).string());
    // Each photo gets a small preview 320 wide and a large one 1024 wide. The height -2 keeps the
    // proportions and rounds to an even number: 1200x800 becomes 320x214, the size the album test
    // starts from.
    for (const char* name : {"photo1", "photo2", "photo3"}) {
      ffmpeg("-i " + (dir / (std::string(name) + ".jpg")).string() + " -vf scale=320:-2 -q:v 4 " +
             (dir / (std::string(name) + "_s.jpg")).string());
      ffmpeg("-i " + (dir / (std::string(name) + ".jpg")).string() + " -vf scale=1024:-2 -q:v 4 " +
             (dir / (std::string(name) + "_l.jpg")).string());
    }
    ffmpeg("-i " + (dir / "clip.mp4").string() + " -frames:v 1 -vf scale=320:-2 -q:v 4 " +
           (dir / "clip_s.jpg").string());
  }
  ~Media() { fs::remove_all(dir); }
  static void ffmpeg(const std::string& args) {
    std::string command = "ffmpeg -hide_banner -loglevel error -y " + args;
    // ffmpeg's exit status is turned into an exception, so a missing program or codec stops the
    // run here and not later as a puzzling empty tile.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
  }
  Bytes operator[](const std::string& name) const { return readAll(dir / name); }
};

Media& media() {
  // Made on the first call and kept until the program ends, when the destructor removes the
  // folder. If making it throws, the next call tries again from the start.
  static Media made;
  return made;
}

crypto::LibraryKeys keysOf(const std::string& libraryId) {
  return crypto::LibraryKeys(libraryId, crypto::GuardedKey::random(), crypto::GuardedKey::random(),
                             Bytes(32, 1), crypto::GuardedKey::random());
}

// The library as the engine sees it, with real file keys.
class Library final : public LinkLibrary {
 public:
  // Keeps only a reference, so the LinkCrypto must outlive the library; the fixture declares
  // crypto_ before library_ for that.
  explicit Library(const LinkCrypto& crypto) : crypto_(crypto) {}
  LinkContent content;
  // The plain file keys by file id, filled by addFile. wrappedKey looks them up with at(), so a
  // file put into the content without addFile throws when its key is asked for.
  std::map<std::string, Bytes> keys;

  // The config is ignored: every link published in one test shows the same sections, whatever its
  // collection id says.
  LinkContent contentOf(const LinkConfig&) override { return content; }
  std::optional<crypto::Wrapped> wrappedKey(const std::string& fileId, ByteView linkKey) override {
    return crypto_.wrapFileKey(linkKey, crypto::GuardedKey::fromBytes(keys.at(fileId)));
  }

 private:
  const LinkCrypto& crypto_;
};

// An original in the older format: one secretstream, 1 MiB messages, the last one final.
Bytes secretStreamOf(ByteView plain, ByteView key) {
  crypto_secretstream_xchacha20poly1305_state state;
  // The stream's header comes first in the output and the messages follow it, since a reader needs
  // the header before it can open anything.
  Bytes out(crypto_secretstream_xchacha20poly1305_HEADERBYTES);
  crypto_secretstream_xchacha20poly1305_init_push(&state, out.data(), key.data());
  const size_t chunk = 1 << 20;
  // The "at == 0" part lets an empty original through once, so it still gets one final message.
  // Without it the output would be a bare header, which looks like a stream cut short.
  for (size_t at = 0; at < plain.size() || at == 0; at += chunk) {
    size_t n = std::min(chunk, plain.size() - at);
    // An original of exactly 1 MiB ends with its only full message, with no empty one after it.
    // One byte more gives two messages, the second holding that single byte.
    bool last = at + n >= plain.size();
    size_t before = out.size();
    // Growing the buffer may move it, so the write position is worked out from the start of out
    // after the resize and not kept from one round to the next.
    out.resize(before + n + crypto_secretstream_xchacha20poly1305_ABYTES);
    crypto_secretstream_xchacha20poly1305_push(&state, out.data() + before, nullptr, plain.data() + at, n,
                                               nullptr, 0,
                                               last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0);
    if (last) break;
  }
  return out;
}

const std::string kAlbum = "a1b2c3d4e5f60718293a4b5c6d7e8f90";

// Holds the whole path of a link in one process. addFile puts encrypted files into the bucket,
// section lists them, publish lets the engine make the link's copies, and visit opens the link in
// the browser. Tests that need damage change the published objects between publish and visit. Each
// test gets a new server, bucket, database and keys, and shares only the generated media.
class ViewerBrowserTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. The media are made before anything is
  // uploaded, so trouble with ffmpeg appears at this point, and the page and worker are in the
  // bucket before any visit.
  void SetUp() override {
    ASSERT_TRUE(::ombrel::testing::browserAvailable()) << "run scripts/setup: Chromium and puppeteer-core";
    media();
    auto [page, worker] = assets();
    engine_.putViewer(page, worker, access_);
  }

  static std::pair<Bytes, Bytes> assets() {
    return {readAll(fs::path(OMBREL_LINK_VIEWER_DIR) / "viewer.html"),
            readAll(fs::path(OMBREL_LINK_VIEWER_DIR) / "viewer-sw.js")};
  }

  // Draws new keys at each call, even for the same id. A test has to keep the config it published
  // with, or it can neither open the manifest nor name the copies again.
  LinkConfig configOf(const std::string& id, const std::string& title) {
    LinkConfig config;
    config.id = id;
    config.key = crypto::randomBytes(32);
    config.nameKey = crypto::randomBytes(32);
    config.title = title;
    config.kind = LinkKind::album;
    config.collectionId = "album-1";
    config.createdMs = 1'700'000'000'000;
    config.originals = true;
    config.viewer = 16;
    return config;
  }

  // A file of the library: its sealed thumbnails and its encrypted original in the bucket.
  LinkFile addFile(const std::string& id, const std::string& kind, const Bytes& original, const Bytes& small,
                   const Bytes& large, int version = 2) {
    // Each file has its own key, remembered for wrappedKey, which wraps it for the link. The
    // thumbnails and the original are all encrypted under this one key.
    Bytes key = crypto::randomBytes(32);
    library_.keys[id] = key;
    auto guarded = crypto::GuardedKey::fromBytes(key);
    // Returns the stored size, so sBytes, lBytes and oBytes count encrypted bytes, while file.size
    // further down is the length of the plain original.
    auto put = [&](const std::string& slot, const Bytes& bytes) {
      bucket_.put("files/" + id + "/" + slot, bytes);
      return static_cast<int64_t>(bytes.size());
    };
    LinkFile file;
    file.id = id;
    file.kind = kind;
    file.mime = kind == "video" ? "video/mp4" : "image/jpeg";
    file.fileName = id + (kind == "video" ? ".mp4" : ".jpg");
    file.captureMs = 1'690'000'000'000;
    file.size = static_cast<int64_t>(original.size());
    file.encVersion = version;
    // The last argument repeats the object's own key in the bucket. The golden vector test seals
    // its thumbnail with a string of the same form.
    file.sBytes = put("thumb_s", crypto::sealBlob(small, guarded, "files/" + id + "/thumb_s"));
    if (!large.empty())
      file.lBytes = put("thumb_l", crypto::sealBlob(large, guarded, "files/" + id + "/thumb_l"));
    // Version 2 is written in chunks, any other version as one secretstream. The page has to tell
    // them apart by the version in the file's entry.
    file.oBytes = put(
        "original", version == 2 ? crypto::encryptChunked(original, guarded) : secretStreamOf(original, key));
    originals_[id] = original;
    return file;
  }
  // Files are copied into the library at this call. A caption, edit, turn or file name set on the
  // LinkFile afterwards never reaches the link, so tests set them first.
  void section(std::optional<std::string> title, const std::vector<LinkFile>& files) {
    LinkSection s{std::move(title), {}};
    for (const auto& file : files) {
      library_.content.files[file.id] = file;
      s.fileIds.push_back(file.id);
    }
    library_.content.sections.push_back(std::move(s));
  }
  // Saves the record before the engine runs, as engine_ is built over records_. Calling it again
  // for another config leaves the links published before in place.
  void publish(const LinkConfig& config) {
    records_.save(config);
    engine_.publish(config, access_, true);
  }
  // Opens the manifest as published, with the link's key and id. Together with reseal it lets a
  // test change one field and put back a manifest that still opens, so the page must judge the
  // field itself.
  Json manifestOf(const LinkConfig& config) {
    return Json::parse(
        crypto_.openManifest(bucket_.get("links/" + config.id + "/manifest"), config.key, config.id));
  }
  // The browser reads without credentials, so an object replaced by a plain put would be refused.
  // The page would then report it as gone, and the damage under test would never be looked at.
  void putPublic(const std::string& key, ByteView bytes) {
    storage::PutOptions options;
    options.publicRead = true;
    bucket_.put(key, bytes, options);
  }
  void reseal(const LinkConfig& config, const Json& manifest) {
    putPublic("links/" + config.id + "/manifest",
              crypto_.sealManifest(manifest.dump(), config.key, config.id));
  }
  // The published copy of one slot of a file.
  std::string copyKey(const LinkConfig& config, const std::string& fileId, LinkSlot slot) {
    // The name depends on the link's nameKey, so the same file has another name under another link
    // and has to be worked out from the config that was published.
    return "links/" + config.id + "/" + crypto_.slotName(config.nameKey, fileId, slot);
  }
  // Runs one scenario and hands back what the script reported. A script error counts as a failure
  // but does not end the test, so callers assert the first state before they go deeper into the
  // result. Screenshots may sit at the top and under "details", which is looked into only when it
  // is an object.
  Json visit(Json plan) {
    Json result = ::ombrel::testing::runBrowserScript(OMBREL_VIEWER_SCENARIOS, plan);
    EXPECT_FALSE(result.contains("error")) << result.dump(1);
    expectShotsAsBefore(result.value("shots", Json::array()));
    if (result.contains("details") && result["details"].is_object())
      expectShotsAsBefore(result["details"].value("shots", Json::array()));
    return result;
  }
  // The page's screenshots against their references, as the app's screens are.
  static void expectShotsAsBefore(const Json& shots) {
    for (const auto& shot : shots) {
      const fs::path file = shot.get<std::string>();
      // Brings the picture to one pixel format before the comparison, whatever the decoder
      // returned. A file that could not be read stays null through the conversion, so the check
      // after it still sees that.
      const QImage image =
          QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_ARGB32);
      ASSERT_FALSE(image.isNull()) << file;
      const QString problem = ::ombrel::testing::compareWithReferenceIn(
          QStringLiteral(OMBREL_VIEWER_SHOTS), image, QString::fromStdString(file.stem().string()));
      EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
  }
  std::string shotsDir() {
    auto dir = fs::path(OMBREL_LINK_VIEWER_DIR).parent_path().parent_path() / "test-shots" / "link_viewer";
    fs::create_directories(dir);
    return dir.string();
  }
  // Every request the browser sent went to the stand-in's own origin and carried no referrer or cookie.
  // `refusals`: the page was shown objects the bucket refuses, which the browser reports on its console.
  void expectOnlyOwnOrigin(const Json& log, bool refusals = false) {
    std::string origin = server_.endpoint();
    for (const auto& entry : log) {
      // Only the browser's own "Failed to load resource" lines can be excused, and only when the
      // caller expects refusals. Any other console line, a policy violation among them, still
      // fails the test.
      bool refused = entry.contains("console") &&
                     entry["console"].get<std::string>().starts_with("Failed to load resource");
      if (entry.contains("console") && !(refusals && refused))
        ADD_FAILURE() << "console: " << entry["console"];
      if (entry.contains("pageerror")) ADD_FAILURE() << "page error: " << entry["pageerror"];
      if (!entry.contains("url")) continue;
      std::string url = entry["url"];
      // The browser's own controls draw from data: addresses, which are no requests.
      if (url.starts_with("data:")) continue;
      // The slash belongs to the prefix: without it an origin ending in port 80 would also accept
      // port 8080.
      EXPECT_TRUE(url.starts_with(origin + "/")) << url;
      EXPECT_EQ(entry["referer"], "") << url;
    }
    // Chromium's own update check of the worker names the worker script, which carries nothing of a link,
    // and no header a public bucket can set stops it; every other request carries no referrer at all.
    const std::string worker = "/" + server_.options().bucket + "/links/viewer-sw.js";
    for (const auto& seen : server_.seen()) {
      // The server also saw the engine's own traffic for files/, which says nothing about
      // visitors. Requests under /links/ are checked, and every POST as well, since an upload's
      // address need not name that folder.
      if (seen.target.find("/links/") == std::string::npos && seen.method != "POST") continue;
      // The exception is narrow: the worker's own address as target and the same address as
      // referrer. Any other referrer on that request, such as the page's address, still fails.
      if (seen.target == worker && seen.referer == origin + worker) continue;
      EXPECT_EQ(seen.referer, "") << seen.target;
      EXPECT_EQ(seen.cookie, "") << seen.target;
    }
  }

  ::ombrel::testing::S3StandIn server_;
  // Members are built from top to bottom, and this one already asks server_ for its endpoint, so
  // the order of declaration matters throughout: each member comes after those it refers to and is
  // destroyed before them. With a single attempt a refused request fails at once and is not
  // repeated.
  storage::S3ObjectStore bucket_{
      storage::S3Config(*storage::parseUrl(server_.endpoint()), server_.options().region,
                        server_.options().bucket, server_.options().accessKey, server_.options().secretKey,
                        std::nullopt, true, true),
      storage::S3ObjectStore::Options{.maxAttempts = 1}};
  crypto::SodiumKdfRunner kdf_;
  LinkCrypto crypto_{kdf_};
  std::shared_ptr<const crypto::LibraryKeys> keys_ = std::make_shared<crypto::LibraryKeys>(keysOf("lib"));
  sync::db::fixtures::TestIndex index_;
  std::shared_ptr<sync::SodiumSyncCrypto> syncCrypto_ = std::make_shared<sync::SodiumSyncCrypto>(*keys_);
  sync::IndexReplicator replicator_{*index_, *syncCrypto_};
  sync::HlcClock hlc_{"devA", [] { return SystemClock::instance().nowMs(); }};
  std::shared_ptr<sync::OpWriter> writer_ =
      std::make_shared<sync::OpWriter>(*index_, replicator_, hlc_, "devA");
  // index_ owns the database, so this pointer gets a deleter that does nothing. With the usual one
  // the database would be freed twice at the end of the test.
  std::shared_ptr<sync::db::LibraryDb> db_{index_.db.get(), [](sync::db::LibraryDb*) {}};
  AppLinkRecords records_{db_, syncCrypto_, [w = writer_] { return w; }};
  Library library_{crypto_};
  LinkEngine engine_{bucket_, &bucket_, crypto_, library_, records_, SystemClock::instance()};
  // The base ends with the bucket's name, and the page, the worker and the link objects all sit
  // below base + "/links/". That is why one origin is enough for everything a visitor loads.
  LinkAccess access_{.mode = LinkAccessMode::acl,
                     .base = server_.endpoint() + "/" + server_.options().bucket,
                     .partCopy = true,
                     .postUpload = true};
  // The plain originals by file id, kept to compare with what the browser decrypted.
  std::map<std::string, Bytes> originals_;
};

// Writes the high half of each byte first, so 0x5a becomes "5a", the form in which the script
// reports a range.
std::string hexOf(ByteView bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST_F(ViewerBrowserTest, AnAlbumShowsItsSectionsPicturesOriginalsAndVideoThroughTheWorker) {
  const Media& m = media();
  LinkFile p1 = addFile("p1", "image", m["photo1.jpg"], m["photo1_s.jpg"], m["photo1_l.jpg"]);
  p1.quarterTurns = 1;
  p1.edit = LinkEdit{.l = 0, .t = 0, .r = 1, .b = 0.5};
  // The caption, the section title, the camera model and the link's title all carry markup. Each
  // has to come out as the same characters, never as an element.
  p1.caption = "Dinner <script>alert(1)</script>";
  p1.details = LinkDetails{.make = "Canon", .model = "EOS <R5>", .f = 2.8, .iso = 200};
  // Three chunks and a piece: ranges cross chunk boundaries.
  Bytes big = m["photo2.jpg"];
  // 3,158,073 bytes in all. The range asked for below, 1048000 to 1049999, takes 576 bytes from
  // the first chunk and 1,424 from the second, so the worker has to join two chunks for one
  // answer.
  big.resize(3 * 1048576 + 12345, 0x5a);
  LinkFile p2 = addFile("p2", "image", big, m["photo2_s.jpg"], m["photo2_l.jpg"]);
  LinkFile clip = addFile("clip", "video", m["clip.mp4"], m["clip_s.jpg"], {});
  // Written in the older format and without a large preview, so one album makes the page read both
  // formats side by side.
  LinkFile older = addFile("older", "image", m["photo3.jpg"], m["photo3_s.jpg"], {}, 1);
  Bytes cutPlain = m["photo1.jpg"];
  // One full chunk and 5,000 bytes more. Cutting 100 bytes off the end leaves the first chunk
  // whole, so the page notices the loss only if it checks how the file ends.
  cutPlain.resize(1048576 + 5000, 1);
  LinkFile cut = addFile("cut", "image", cutPlain, m["photo1_s.jpg"], {});
  LinkFile altered = addFile("altered", "image", cutPlain, m["photo2_s.jpg"], {});
  LinkFile badThumb = addFile("badthumb", "image", m["photo3.jpg"], m["photo3_s.jpg"], {});
  LinkFile keyless = addFile("keyless", "image", m["photo3.jpg"], m["photo3_s.jpg"], {});
  section(std::nullopt, {p1, p2, clip});
  section("Day <b>2</b>", {older, cut, altered, badThumb, keyless});
  LinkConfig config = configOf(kAlbum, "Trip <img src=x onerror=alert(1)>");
  config.details = true;
  publish(config);

  // The bucket's copies as a careless or hostile host might change them.
  Bytes stored = bucket_.get(copyKey(config, "cut", LinkSlot::original));
  stored.resize(stored.size() - 100);
  putPublic(copyKey(config, "cut", LinkSlot::original), stored);
  stored = bucket_.get(copyKey(config, "altered", LinkSlot::original));
  // One flipped bit inside the first chunk keeps the length right, so only the check of the
  // chunk's contents can find it.
  stored[5000] ^= 1;
  putPublic(copyKey(config, "altered", LinkSlot::original), stored);
  stored = bucket_.get(copyKey(config, "badthumb", LinkSlot::thumbS));
  stored[60] ^= 1;
  putPublic(copyKey(config, "badthumb", LinkSlot::thumbS), stored);
  Json manifest = manifestOf(config);
  for (auto& item : manifest["items"]) {
    if (item["id"] == "keyless")
      item["k"] = Json{{"n", base64Encode(Bytes(24, 1))}, {"c", base64Encode(Bytes(48, 2))}};
  }
  reseal(config, manifest);
  // The script names tiles by their place in the manifest's items, which need not be the order in
  // which this test added them. An unknown id gives -1.
  auto indexOf = [&](const std::string& id) {
    for (size_t i = 0; i < manifest["items"].size(); ++i)
      if (manifest["items"][i]["id"] == id) return static_cast<int>(i);
    return -1;
  };

  Json result = visit({{"scenario", "tour"},
                       {"name", "album"},
                       {"url", linkAddress(config, access_)},
                       {"shots", shotsDir()},
                       {"detailsIndex", indexOf("p1")},
                       {"originals",
                        {{{"index", indexOf("p2")}, {"range", {1048000, 1049999}}},
                         {{"index", indexOf("clip")}, {"range", {100, 199}}},
                         {{"index", indexOf("older")}}}},
                       {"broken", {indexOf("cut"), indexOf("altered")}}});
  ASSERT_EQ(result["first"]["state"], "shown") << result.dump(1);
  const Json& view = result["view"];
  EXPECT_EQ(view["title"], config.title);
  // No child elements means that the title was set as text, so the img tag in it was never built.
  EXPECT_EQ(view["titleChildren"], 0);
  ASSERT_EQ(view["sections"].size(), 2u);
  EXPECT_TRUE(view["sections"][0]["title"].is_null());
  EXPECT_EQ(view["sections"][1]["title"], "Day <b>2</b>");
  std::map<std::string, Json> tiles;
  // Each tile is led back through its index to the file's id, so the checks below hold whatever
  // order the page lists them in.
  for (const auto& s : view["sections"])
    for (const auto& tile : s["tiles"])
      tiles[manifest["items"][tile["index"].get<int>()]["id"]] = tile;
  ASSERT_EQ(tiles.size(), 8u);
  for (const char* id : {"p1", "p2", "clip", "older", "cut", "altered"})
    EXPECT_EQ(tiles[id]["thumb"], "drawn") << id;
  EXPECT_EQ(tiles["badthumb"]["thumb"], "failed");
  EXPECT_EQ(tiles["keyless"]["thumb"], "none");
  EXPECT_EQ(tiles["clip"]["kind"], "video");
  // As the library draws it: the upper half of the unturned 320x214 kept, then turned a quarter, 107 wide
  // and 320 high.
  EXPECT_EQ(tiles["p1"]["width"], 107);
  EXPECT_EQ(tiles["p1"]["height"], 320);

  EXPECT_EQ(result["worker"]["controlled"], true);
  EXPECT_EQ(result["worker"]["scope"], access_.base + "/links/");

  const Json& originals = result["originals"];
  const Json& whole = originals[std::to_string(indexOf("p2"))];
  EXPECT_EQ(whole["status"], 200);
  EXPECT_EQ(whole["sha256"], storage::sha256Hex(big));
  EXPECT_EQ(whole["disposition"], "attachment; filename=\"p2.jpg\"; filename*=UTF-8''p2.jpg");
  EXPECT_EQ(whole["range"]["status"], 206);
  EXPECT_EQ(whole["range"]["contentRange"], "bytes 1048000-1049999/" + std::to_string(big.size()));
  // Both ends of an HTTP range are included: 1048000 to 1049999 is 2,000 bytes.
  EXPECT_EQ(whole["range"]["hex"], hexOf(ByteView(big).subspan(1048000, 2000)));
  const Json& video = originals[std::to_string(indexOf("clip"))];
  EXPECT_EQ(video["sha256"], storage::sha256Hex(m["clip.mp4"]));
  EXPECT_EQ(video["range"]["status"], 206);
  EXPECT_EQ(video["range"]["hex"], hexOf(ByteView(originals_["clip"]).subspan(100, 100)));
  // The generated clip lasts 3 seconds. The margin of 0.2 allows for how the container and the
  // player round times, and the position after the jump gets the same.
  EXPECT_NEAR(video["videoDuration"].get<double>(), 3.0, 0.2);
  EXPECT_NEAR(video["videoSeekedTo"].get<double>(), 1.5, 0.2);
  EXPECT_EQ(originals[std::to_string(indexOf("older"))]["sha256"], storage::sha256Hex(m["photo3.jpg"]));
  for (const char* id : {"cut", "altered"})
    EXPECT_EQ(result["broken"][std::to_string(indexOf(id))]["failed"], true) << id;

  EXPECT_EQ(result["details"]["caption"], "Dinner <script>alert(1)</script>");
  EXPECT_EQ(result["details"]["details"], "Canon EOS <R5> · ƒ/2.8 · ISO 200");
  EXPECT_FALSE(result["details"]["when"].is_null());

  const Json& storage = result["storage"];
  // A visit leaves nothing behind in the browser: no storage entry, no cookie, no database and no
  // cached copy of decrypted data.
  EXPECT_EQ(storage["localStorage"], 0);
  EXPECT_EQ(storage["sessionStorage"], 0);
  EXPECT_EQ(storage["cookie"], "");
  EXPECT_EQ(storage["indexedDB"], 0);
  EXPECT_EQ(storage["caches"], 0);
  expectOnlyOwnOrigin(result["log"]);
  EXPECT_EQ(result["shots"].size(), 4u);
}

TEST_F(ViewerBrowserTest, APasswordLinkOpensOnlyWithItsPassword) {
  const Media& m = media();
  section(std::nullopt, {addFile("p1", "image", m["photo1.jpg"], m["photo1_s.jpg"], {}),
                         addFile("p2", "image", m["photo2.jpg"], m["photo2_s.jpg"], {})});
  LinkConfig config = configOf(kAlbum, "Locked");
  config.salt = crypto::randomBytes(16);
  // The lock holds the link's key under a key made from the password and the salt. Both objects
  // must be there before the visit: the page reads the lock first and can open the manifest only
  // with the key from it.
  engine_.putLock(config, crypto_.lockKey(config.key, "correct horse", *config.salt), access_);
  publish(config);

  Json result = visit({{"scenario", "password"},
                       {"url", linkAddress(config, access_)},
                       {"wrong", "battery staple"},
                       {"right", "correct horse"},
                       {"shots", shotsDir()}});
  ASSERT_EQ(result["first"]["state"], "password") << result.dump(1);
  // With a salt set, the address carries the salt in place of the key. If the key stood there too,
  // the link would open without the password.
  EXPECT_EQ(linkAddress(config, access_).find(base64UrlNoPad(config.key)), std::string::npos);
  EXPECT_EQ(result["wrong"]["message"], "Wrong password.");
  EXPECT_EQ(result["wrong"]["tiles"], 0);
  EXPECT_EQ(result["view"]["title"], "Locked");
  EXPECT_EQ(result["view"]["sections"][0]["tiles"].size(), 2u);
  EXPECT_EQ(result["storage"]["localStorage"], 0);
  EXPECT_EQ(result["storage"]["indexedDB"], 0);
  expectOnlyOwnOrigin(result["log"]);
}

TEST_F(ViewerBrowserTest, AddressesAndObjectsThePageCannotUseEachGetTheirNotice) {
  const Media& m = media();
  section(std::nullopt, {addFile("p1", "image", m["photo1.jpg"], m["photo1_s.jpg"], {})});
  LinkConfig good = configOf(kAlbum, "Good");
  publish(good);
  LinkConfig expired = configOf("10000000000000000000000000000001", "Old");
  // Already a minute past its end when it is published. The manifest is still in the bucket and
  // opens, so the page itself has to compare the time.
  expired.expiresMs = SystemClock::instance().nowMs() - 60'000;
  publish(expired);
  LinkConfig newer = configOf("10000000000000000000000000000002", "Newer");
  // Sealed with the right key, so the page gets as far as the version number and can give the
  // notice about a newer version and not the general one.
  putPublic("links/" + newer.id + "/manifest",
            crypto_.sealManifest(R"({"v":2,"title":"x","items":[],"sections":[]})", newer.key, newer.id));
  LinkConfig notJson = configOf("10000000000000000000000000000003", "Broken");
  // Opens and parses, but is an array where the page needs an object.
  putPublic("links/" + notJson.id + "/manifest", crypto_.sealManifest("[1,2]", notJson.key, notJson.id));
  LinkConfig oversized = configOf("10000000000000000000000000000004", "Huge");
  putPublic("links/" + oversized.id + "/manifest", Bytes(17 * 1024 * 1024, 1));
  LinkConfig otherAlg = configOf("10000000000000000000000000000005", "Scrypt");
  // The salt makes this a password address, so the page fetches the lock, where it meets a method
  // it does not know. The next link with a salt has no lock at all, and the refused request reads
  // as a link that is gone.
  otherAlg.salt = crypto::randomBytes(16);
  putPublic("links/" + otherAlg.id + "/lock",
            asBytes(std::string(R"({"v":1,"alg":"scrypt","ops":3,"mem":67108864,"n":"AA==","c":"AA=="})")));
  LinkConfig noLock = configOf("10000000000000000000000000000006", "Gone");
  noLock.salt = crypto::randomBytes(16);
  // Same id and same manifest as the good link, only the key differs, so the object loads but
  // cannot be opened.
  LinkConfig wrongKey = good;
  wrongKey.key = crypto::randomBytes(32);

  std::string page = access_.base + "/links/viewer.html#";
  // 32 bytes take 43 characters of 6 bits, 258 bits for 256, so the last character has two spare
  // bits that must be zero. A 16-byte salt takes 22 characters, which makes the 23 used below one
  // too many.
  std::string key43 = base64UrlNoPad(good.key);
  struct Case {
    std::string name, url, heading;
  };
  // Both the heading and the kind of fault are spread on purpose: malformed addresses, refused
  // objects, and objects that load but cannot be used. The older page has to stay last, because
  // the checks after the loop read it with back().
  const std::vector<Case> cases = {
      {"expired", linkAddress(expired, access_), "This link has expired."},
      {"newer", linkAddress(newer, access_), "This link was made by a newer version of Ombrel."},
      {"not a map", linkAddress(notJson, access_), "This link could not be opened."},
      {"oversized", linkAddress(oversized, access_), "This link could not be opened."},
      {"wrong key", linkAddress(wrongKey, access_), "This link could not be opened."},
      {"another alg", linkAddress(otherAlg, access_), "This link could not be opened."},
      {"no lock", linkAddress(noLock, access_), "This link is no longer available."},
      {"no manifest", linkAddress(configOf("10000000000000000000000000000007", "x"), access_),
       "This link is no longer available."},
      {"short key", page + good.id + "." + key43.substr(1), "This link is incomplete."},
      // 43 characters whose last one carries bits past the key's 32 bytes.
      {"stray bits", page + good.id + "." + key43.substr(0, 42) + "B", "This link is incomplete."},
      {"long salt", page + good.id + ".p." + key43.substr(0, 23), "This link is incomplete."},
      {"short id", page + good.id.substr(1) + "." + key43, "This link is incomplete."},
      {"no fragment", access_.base + "/links/viewer.html", "This link is incomplete."},
      {"an older page", access_.base + "/links/viewer-3.html#" + good.id + "." + key43, "Good"},
  };
  Json urls = Json::array();
  for (const auto& c : cases)
    urls.push_back(c.url);
  Json result = visit({{"scenario", "notices"}, {"urls", urls}, {"shots", shotsDir()}});
  ASSERT_EQ(result["pages"].size(), cases.size()) << result.dump(1);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Json& seen = result["pages"][i];
    EXPECT_EQ(seen["heading"], cases[i].heading) << cases[i].name;
    if (cases[i].heading != "Good") EXPECT_EQ(seen["tiles"], 0) << cases[i].name;
  }
  // The older page hands the same fragment on to the current one.
  EXPECT_EQ(result["pages"].back()["href"], page + good.id + "." + key43);
  EXPECT_EQ(result["pages"].back()["state"], "shown");
  // Some of these links point at objects that are not there, so the refused loads on the console
  // are expected here.
  expectOnlyOwnOrigin(result["log"], true);
}

TEST_F(ViewerBrowserTest, AVisitorsUploadIsCollectedAndAFileTooLargeForTheBucketIsNeverSent) {
  const Media& m = media();
  section(std::nullopt, {addFile("p1", "image", m["photo1.jpg"], m["photo1_s.jpg"], {})});
  LinkConfig config = configOf(kAlbum, "Send us yours");
  config.add = LinkAdd::create();
  config.add->on = true;
  // The bucket bounds the whole object: 4,222 bytes of header and meta and 17 a message on top of the file.
  config.add->maxBytes = 8192;
  publish(config);
  ASSERT_TRUE(manifestOf(config).contains("add"));

  ::ombrel::testing::TempDir files;
  // On top of the file come 4,222 + 17 bytes: 3,900 gives 8,139 and fits under 8,192, while 4,000
  // gives 8,239 and does not. The second file alone is below the limit, so the page refuses it
  // only if it counts the overhead.
  Bytes fits(3900, 0x33);
  const std::string jfif = "\xFF\xD8\xFF\xE0\x00\x10JFIF";
  std::copy(jfif.begin(), jfif.end(), fits.begin());
  fits.back() = 0xD9;
  Bytes tooLarge(4000, 0x44);
  std::copy(jfif.begin(), jfif.end(), tooLarge.begin());
  fs::path fitsPath = files / "beach <1>.jpg";
  writeAll(fitsPath, fits);
  writeAll(files / "big.jpg", tooLarge);

  Json result = visit({{"scenario", "upload"},
                       {"url", linkAddress(config, access_)},
                       {"from", "Ann\x07 <b>Lee</b>"},
                       {"files", {fitsPath.string(), (files / "big.jpg").string()}},
                       {"shots", shotsDir()}});
  ASSERT_EQ(result["first"]["state"], "shown") << result.dump(1);
  ASSERT_EQ(result["rows"].size(), 2u) << result.dump(1);
  EXPECT_EQ(result["rows"][0]["state"], "done");
  EXPECT_EQ(result["rows"][1]["state"], "refused");
  // A single POST for two files shows that the refused one was turned away before anything was
  // sent.
  EXPECT_EQ(result["posts"], 1);
  expectOnlyOwnOrigin(result["log"]);

  auto inbox = bucket_.list("inbox/" + config.id + "/").objects;
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].size, 3900 + 4222 + 17);

  ::ombrel::testing::TempDir root;
  ContribInbox contributions(root.path());
  ContribCollector collector(bucket_, db_, contributions, [] { return SystemClock::instance().nowMs(); });
  LinkRecord record;
  record.config = config;
  auto pass = collector.collect({record}, {});
  EXPECT_EQ(pass.opened, 1);
  auto items = contributions.items(config.id);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(readAll(items[0].path), fits);
  // The collector replaces the angle brackets, which came from the visitor's file name. The
  // sender's name is plain text, so it keeps its markup and loses only the control character.
  EXPECT_EQ(items[0].path.filename(), "beach _1_.jpg");
  EXPECT_EQ(items[0].from, "Ann <b>Lee</b>");
}

TEST_F(ViewerBrowserTest, AClosedUploadWindowShowsNoForm) {
  const Media& m = media();
  section(std::nullopt, {addFile("p1", "image", m["photo1.jpg"], m["photo1_s.jpg"], {})});
  LinkConfig config = configOf(kAlbum, "Closed");
  config.add = LinkAdd::create();
  config.add->on = true;
  publish(config);
  Json manifest = manifestOf(config);
  // Must hold before the lines below, because writing through operator[] would add a missing "add"
  // entry and the test would go on with a manifest the engine never made.
  ASSERT_TRUE(manifest.contains("add"));
  // The window closed a second ago. The panel is still expected on the page, marked as closed and
  // without a form.
  manifest["add"]["untilMs"] = SystemClock::instance().nowMs() - 1000;
  manifest["add"]["waiting"] = 3;
  reseal(config, manifest);
  Json result =
      visit({{"scenario", "upload"}, {"url", linkAddress(config, access_)}, {"files", Json::array()}});
  EXPECT_EQ(result["panel"]["present"], true) << result.dump(1);
  EXPECT_EQ(result["panel"]["closed"], true);
  EXPECT_EQ(result["panel"]["form"], false);
}

TEST_F(ViewerBrowserTest, DownloadsCarryTheCleanedNameAndADamagedOriginalLeavesNoFile) {
  const Media& m = media();
  Bytes plain = m["photo1.jpg"];
  // Two full chunks and 777 bytes, so the damage 30 bytes from the end falls into the short last
  // chunk, after more than 2 MiB that open without complaint.
  plain.resize(2 * 1048576 + 777, 3);
  LinkFile good = addFile("good", "image", plain, m["photo1_s.jpg"], {});
  good.fileName = "../a:b?<c>.jpg";
  LinkFile damaged = addFile("damaged", "image", plain, m["photo2_s.jpg"], {});
  damaged.fileName = "damaged.jpg";
  section(std::nullopt, {good, damaged});
  LinkConfig config = configOf(kAlbum, "Downloads");
  publish(config);
  // Its last chunk altered: every earlier byte would pass, so only the check of the end stops it.
  Bytes stored = bucket_.get(copyKey(config, "damaged", LinkSlot::original));
  stored[stored.size() - 30] ^= 1;
  putPublic(copyKey(config, "damaged", LinkSlot::original), stored);

  ::ombrel::testing::TempDir folder;
  Json result = visit({{"scenario", "download"},
                       {"url", linkAddress(config, access_)},
                       {"folder", folder.path().string()},
                       {"indexes", {0, 1}}});
  ASSERT_EQ(result["downloads"].size(), 2u) << result.dump(1);
  // The leading dots are gone, and the slash, the colon, the question mark and both angle brackets
  // each became an underscore, so the name cannot lead out of the download folder.
  EXPECT_EQ(result["downloads"][0]["name"], "_a_b__c_.jpg");
  EXPECT_EQ(result["downloads"][0]["state"], "completed");
  EXPECT_EQ(result["downloads"][1]["state"], "canceled");
  // The listing must hold the good file and nothing else: a part of the damaged one left under any
  // name would fail here.
  EXPECT_EQ(result["files"], Json::array({"_a_b__c_.jpg"}));
  EXPECT_EQ(readAll(folder / "_a_b__c_.jpg"), plain);
  expectOnlyOwnOrigin(result["log"]);
}

// The frozen formats of the app's own tests, opened by the page: the lock, the password key, the sealed
// manifest and its item key.
TEST_F(ViewerBrowserTest, TheGoldenVectorsOpenInThePage) {
  std::ifstream in(OMBREL_LINK_VECTORS);
  Json vectors = Json::parse(in);
  const Json& golden = vectors["manifest"];
  const std::string id = golden["linkId"];
  // The frozen bytes go up exactly as stored and are not sealed again, so the page has to read the
  // format itself and not merely what today's code writes.
  putPublic("links/" + id + "/manifest", *base64Decode(golden["sealed"].get<std::string>()));
  putPublic("links/" + id + "/lock", asBytes(vectors["lock"]["object"].get<std::string>()));
  Json item = Json::parse(golden["json"].get<std::string>())["items"][0];
  Bytes fileKey = *base64Decode(golden["fileKey"].get<std::string>());
  auto key = crypto::GuardedKey::fromBytes(fileKey);
  // Put under the name the golden item gives and sealed with the golden file key. The tile can be
  // drawn only if the page unwraps that same key from the manifest.
  putPublic(
      "links/" + id + "/" + item["s"].get<std::string>(),
      crypto::sealBlob(media()["photo1_s.jpg"], key, "files/" + item["id"].get<std::string>() + "/thumb_s"));
  Bytes salt = *base64Decode(vectors["lock"]["salt"].get<std::string>());

  // Built by hand from the id, the ".p." mark and the salt, as there is no LinkConfig for the
  // vectors. The wrong password has a character outside ASCII, so it passes through the page's
  // text encoding before it is refused.
  Json result = visit({{"scenario", "password"},
                       {"url", access_.base + "/links/viewer.html#" + id + ".p." + base64UrlNoPad(salt)},
                       {"wrong", "passwort 🔑"},
                       {"right", vectors["lock"]["password"]}});
  ASSERT_EQ(result["first"]["state"], "password") << result.dump(1);
  EXPECT_EQ(result["wrong"]["message"], "Wrong password.");
  EXPECT_EQ(result["view"]["title"], "Golden");
  ASSERT_EQ(result["view"]["sections"][0]["tiles"].size(), 1u);
  EXPECT_EQ(result["view"]["sections"][0]["tiles"][0]["thumb"], "drawn");
  expectOnlyOwnOrigin(result["log"]);
}

}  // namespace ombrel::links::viewer_test
