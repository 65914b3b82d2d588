// Shared links against the S3 stand-in: publishing a 10,000-file album (thumbnails) against 20,000 raw
// CopyObject requests 8 at a time plus one PUT of a manifest of the same size; publishing it again,
// unchanged, against the content query and one kv read (also through the app's library on an index of
// the album's files); and collecting 40 contributions of 4 MiB against raw GETs and secretstream pulls of
// the same objects. OMBREL_BENCH_FILES sets the album's size.
#include <sodium.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_report.h"
#include "core_crypto/src/kdf_runner.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sodium.h"
#include "core_links/src/engine/link_engine.h"
#include "core_links/src/formats/link_id.h"
#include "core_links/src/records/link_files.h"
#include "core_links/tests/contrib_writer.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/links/contrib/contrib_collector.h"
#include "features/links/library/link_library.h"
#include "testing/src/s3_stand_in.h"

using namespace ombrel;

namespace {

// Also sets the number of republications, 20 for each round and so 100 in all, and the divisors of
// the averages in the reports.
constexpr int kRounds = 5;
constexpr int kContributions = 40;
constexpr size_t kContributionBytes = 4u << 20;

// An unset variable, text that isn't a number, zero and negative values all end up as 0 or less
// and give the default of 10,000.
int albumFiles() {
  const char* set = std::getenv("OMBREL_BENCH_FILES");
  int n = set ? std::atoi(set) : 0;
  return n > 0 ? n : 10000;
}

// Pads n + 1 to 32 hexadecimal digits: n = 1000 gives 1001, which ends in 3e9. The callers use
// separate ranges: 0 to 5 for albums, 100 for the contribution link and 1000 upwards for its
// objects.
std::string linkIdOf(int n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n + 1);
  return text;
}

// The album in memory, stamped as the app's library stamps what it reads: by the index's last change of
// the tables a link reads.
class Album final : public links::LinkLibrary {
 public:
  Album(const links::LinkCrypto& crypto, sync::db::LibraryDb& index, int files)
      : crypto_(crypto), index_(index) {
    links::LinkSection section;
    for (int n = 0; n < files; ++n) {
      links::LinkFile file;
      file.id = "file-" + std::to_string(n);
      file.kind = "image";
      file.mime = "image/jpeg";
      file.captureMs = 1'700'000'000'000 + n * 60'000LL;
      file.sBytes = 2048;
      file.lBytes = 8192;
      file.size = 3'000'000;
      // The id is copied into the section first, because the file is moved into the map on the
      // next line.
      section.fileIds.push_back(file.id);
      content_.files.emplace(file.id, std::move(file));
    }
    content_.sections.push_back(std::move(section));
  }
  // Returns a copy of the whole content, so a call costs time in proportion to the album's size.
  // The peer of the unchanged publication pays for exactly this copy.
  links::LinkContent contentOf(const links::LinkConfig&) override { return content_; }
  // The stamp comes from the index although the content doesn't: it costs a real query, yet says
  // nothing about changes to content_.
  std::optional<std::string> contentStamp(const links::LinkConfig&) override {
    return index_.call([](sync::db::DbContext& context) {
      return links::linkFilesStamp(context, std::nullopt, std::nullopt);
    });
  }
  std::optional<crypto::Wrapped> wrappedKey(const std::string&, ByteView linkKey) override {
    return crypto_.wrapFileKey(linkKey, key_);
  }
  // As the app's library: under one unlocked link key.
  std::vector<std::optional<crypto::Wrapped>> wrappedKeys(const std::vector<std::string>& fileIds,
                                                          ByteView linkKey) override {
    // The result has one entry for each id, in the same order. The ids themselves don't matter, as
    // every file shares key_.
    return links::LinkCrypto::withKeyWrapper(linkKey, [&](const auto& wrap) {
      std::vector<std::optional<crypto::Wrapped>> out;
      out.reserve(fileIds.size());
      for (size_t i = 0; i < fileIds.size(); ++i)
        out.emplace_back(wrap(key_));
      return out;
    });
  }

 private:
  const links::LinkCrypto& crypto_;
  sync::db::LibraryDb& index_;
  links::LinkContent content_;
  crypto::GuardedKey key_ = crypto::GuardedKey::random();
};

// The app's library over an index, stamped or not, with one key for every file.
class IndexAlbum final : public links::LinkLibrary {
 public:
  // Keeps references only, so the library and the crypto object must outlive it. Two instances
  // over one library differ just in whether they pass its stamp on.
  IndexAlbum(AppLinkLibrary& inner, const links::LinkCrypto& crypto, bool stamped)
      : inner_(inner), crypto_(crypto), stamped_(stamped) {}
  links::LinkContent contentOf(const links::LinkConfig& config) override { return inner_.contentOf(config); }
  std::optional<std::string> contentStamp(const links::LinkConfig& config) override {
    // Without a stamp the engine has nothing cheap to compare, which is the case the "no stamp"
    // row of the report measures.
    return stamped_ ? inner_.contentStamp(config) : std::nullopt;
  }
  // Only the single-key call is replaced; wrappedKeys stays as the base class defines it, unlike
  // in Album.
  std::optional<crypto::Wrapped> wrappedKey(const std::string&, ByteView linkKey) override {
    return crypto_.wrapFileKey(linkKey, key_);
  }

 private:
  AppLinkLibrary& inner_;
  const links::LinkCrypto& crypto_;
  bool stamped_;
  crypto::GuardedKey key_ = crypto::GuardedKey::random();
};

// The album's files as index rows, members of album "album".
void fillIndex(sync::db::LibraryDb& index, int files) {
  // Ids, capture times and sizes repeat those of Album, so the same stored thumbnails serve both
  // libraries. A single transaction spares a commit for each of the two rows of a file.
  index.call([&](sync::db::DbContext& context) {
    context.transaction([&] {
      context.execute(
          "INSERT INTO collections (id, kind, name, created_hlc) VALUES ('album', 'album', 'Summer', 'h1')");
      for (int n = 0; n < files; ++n) {
        std::string id = "file-" + std::to_string(n);
        context.execute(
            "INSERT INTO files (id, created_hlc, meta_json, kind, mime, capture_ms, size_bytes, "
            "thumb_s_bytes, "
            "thumb_l_bytes) VALUES (?, 'h1', '{}', 'image', 'image/jpeg', ?, 3000000, 2048, 8192)",
            {sync::db::DbValue(id), sync::db::DbValue(int64_t{1'700'000'000'000 + n * 60'000LL})});
        context.execute("INSERT INTO file_collections (file_id, collection_id) VALUES (?, 'album')",
                        {sync::db::DbValue(id)});
      }
    });
  });
}

// A device's index, op writer and link records.
struct Device {
  // The order of the members matters: each is built from those above it, and destruction runs the
  // other way, so the records and the writer go before the index they use.
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::SodiumSyncCrypto> crypto = std::make_shared<sync::SodiumSyncCrypto>(keys);
  sync::IndexReplicator replicator{*index, *crypto};
  sync::HlcClock hlc{"bench", [] { return SystemClock::instance().nowMs(); }};
  std::shared_ptr<sync::OpWriter> writer = std::make_shared<sync::OpWriter>(*index, replicator, hlc, "bench");
  // The index fixture owns the database. This pointer has a deleter that does nothing, as a second
  // owner would delete it twice.
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](sync::db::LibraryDb*) {}};
  // The callback holds its own shared pointer to the writer, so it needs no reference back to this
  // struct.
  links::AppLinkRecords records{db, crypto, [w = writer] { return w; }};
};

// The id follows from n, but both keys are drawn anew at each call: two calls with the same n give
// the same id with different keys. Callers therefore keep the returned config to publish it again.
links::LinkConfig configOf(int n) {
  links::LinkConfig config;
  config.id = linkIdOf(n);
  config.key = crypto::randomBytes(32);
  config.nameKey = crypto::randomBytes(32);
  config.title = "Summer";
  config.kind = links::LinkKind::album;
  config.collectionId = "album";
  config.viewer = links::kViewerVersion;
  return config;
}

// Eight threads draw job numbers from one counter until it passes files * 2. Even jobs copy the
// small thumbnail and odd ones the large: job 7 copies thumb_l of file-3.
void copiesOfPeer(storage::S3ObjectStore& bucket, int files, const std::string& prefix,
                  size_t manifestBytes) {
  std::atomic<int> next = 0;
  auto work = [&] {
    // The atomic increment hands each number to one thread only, so no copy is made twice. A
    // thread ends at the first number past the last job.
    for (int job = next++; job < files * 2; job = next++) {
      std::string slot = job % 2 == 0 ? "thumb_s" : "thumb_l";
      std::string file = "file-" + std::to_string(job / 2);
      bucket.copy("files/" + file + "/" + slot, prefix + std::to_string(job), job % 2 == 0 ? 2048 : 8192,
                  true);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back(work);
  // All copies must be finished before the manifest is put, which makes that request follow them
  // rather than overlap.
  for (auto& thread : threads)
    thread.join();
  bucket.put(prefix + "manifest", Bytes(manifestBytes, 1), storage::PutOptions{.publicRead = true});
}

}  // namespace

int main() {
  crypto::ensureSodium();
  const int files = albumFiles();
  ::ombrel::testing::S3StandIn server;
  const auto& o = server.options();
  storage::S3ObjectStore bucket(storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket,
                                                  o.accessKey, o.secretKey, std::nullopt, true, true));
  // Both publication sides copy from these objects, so they must exist before the first round. At
  // 10,000 files they come to about 102 MB.
  for (int n = 0; n < files; ++n) {
    server.store().put("files/file-" + std::to_string(n) + "/thumb_s", Bytes(2048, 3));
    server.store().put("files/file-" + std::to_string(n) + "/thumb_l", Bytes(8192, 4));
  }
  crypto::SodiumKdfRunner kdf;
  links::LinkCrypto linkCrypto(kdf);
  Device device;
  Album album(linkCrypto, *device.index, files);
  links::LinkEngine engine(bucket, &bucket, linkCrypto, album, device.records, SystemClock::instance());
  links::LinkAccess access{.mode = links::LinkAccessMode::acl, .base = server.endpoint(), .partCopy = true};

  bench::Cost publishOurs, publishPeer, againOurs, againPeer;
  size_t manifestBytes = 0;
  // One reading from the start of the measurements serves all three reports, so the later ones
  // also count the time stolen during the parts before them.
  double load = bench::stolenSeconds();
  for (int round = 0; round < kRounds; ++round) {
    // A new link id each round makes every publish in run() a first publication. The config is
    // saved before the meter starts, so saving isn't measured.
    auto config = configOf(round);
    device.records.save(config);
    auto run = [&](bool ours) {
      if (ours) {
        bench::CostMeter meter;
        engine.publish(config, access);
        publishOurs = publishOurs + meter.stop();
        // Read after the meter has stopped, so this extra request isn't charged to the engine.
        manifestBytes = bucket.head("links/" + config.id + "/manifest")->size;
      } else {
        bench::CostMeter meter;
        copiesOfPeer(bucket, files, "links/peer" + std::to_string(round) + "/", manifestBytes);
        publishPeer = publishPeer + meter.stop();
      }
    };
    // The manifest's size is known once ours ran: it leads every round, the peer follows.
    run(true);
    run(false);
    // Ours and the peer alternate within each repetition, so that both meet a similar load on the
    // machine.
    for (int again = 0; again < 20; ++again) {
      bench::CostMeter ours;
      engine.publish(config, access);
      againOurs = againOurs + ours.stop();
      bench::CostMeter peer;
      // The results are dropped: only the cost of producing the content and reading the stored
      // digest counts.
      album.contentOf(config);
      sync::db::getKv(*device.index, "linkDigest/" + config.id);
      againPeer = againPeer + peer.stop();
    }
  }

  // The same album as rows of the device's index, through the app's library, with and without its stamp.
  fillIndex(*device.index, files);
  // The index is filled only after the rounds above, since new rows in the tables a link reads
  // would move the stamp that Album takes from the same index.
  AppLinkLibrary appLibrary(device.db, device.crypto, linkCrypto, std::nullopt, std::nullopt);
  IndexAlbum stamped(appLibrary, linkCrypto, true), unstamped(appLibrary, linkCrypto, false);
  links::LinkEngine indexEngine(bucket, &bucket, linkCrypto, stamped, device.records,
                                SystemClock::instance());
  links::LinkEngine unstampedEngine(bucket, &bucket, linkCrypto, unstamped, device.records,
                                    SystemClock::instance());
  // The rounds used the numbers 0 to kRounds - 1, so this is the first free one and can't meet an
  // already published link.
  auto indexConfig = configOf(kRounds);
  device.records.save(indexConfig);
  // The first publication stays outside the meters; the loop below is meant to time unchanged ones
  // only. Both engines share the bucket and the records, so this one call prepares the link for
  // both.
  indexEngine.publish(indexConfig, access);
  bench::Cost indexOurs, indexPeer, unstampedOurs, unstampedPeer;
  for (int again = 0; again < kRounds * 20; ++again) {
    // Runs once after each engine, so that each is compared with a peer measured right beside it
    // instead of one common figure.
    auto peerTurn = [&] {
      bench::CostMeter peer;
      appLibrary.contentOf(indexConfig);
      sync::db::getKv(*device.index, "linkDigest/" + indexConfig.id);
      return peer.stop();
    };
    bench::CostMeter ours;
    indexEngine.publish(indexConfig, access);
    indexOurs = indexOurs + ours.stop();
    indexPeer = indexPeer + peerTurn();
    bench::CostMeter slow;
    unstampedEngine.publish(indexConfig, access);
    unstampedOurs = unstampedOurs + slow.stop();
    unstampedPeer = unstampedPeer + peerTurn();
  }

  bench::RatioReport publish;
  publish.what = "first publication of a " + std::to_string(files) + "-file album (thumbnails), " +
                 std::to_string(kRounds) + " rounds";
  publish.ours = "LinkEngine::publish against the S3 stand-in";
  publish.peer = "S3ObjectStore::copy of the " + std::to_string(files * 2) +
                 " thumbnails, 8 threads, then one put of the manifest's size";
  publish.goal = bench::atMost(1.3);
  // The meters added up all rounds; dividing by kRounds gives the mean of one publication.
  publish.ways = {{"", publishOurs / kRounds, publishPeer / kRounds}};
  publish.stolenBefore = load;
  bench::printRatio(publish);

  bench::RatioReport again;
  again.what = "publication of the same unchanged album, " + std::to_string(kRounds * 20) + " times";
  again.ours = "LinkEngine::publish (content stamp, one kv read; content and digest when the stamp moved)";
  again.peer = "the content query and one kv read";
  again.goal = bench::atMost(1.5);
  // Every sum here has kRounds * 20 = 100 runs, in the first row as 20 in each of 5 rounds and in
  // the others as a single loop.
  again.ways = {{"", againOurs / (kRounds * 20), againPeer / (kRounds * 20)},
                {"app's library on the index", indexOurs / (kRounds * 20), indexPeer / (kRounds * 20)},
                {"app's library, no stamp", unstampedOurs / (kRounds * 20), unstampedPeer / (kRounds * 20)}};
  again.stolenBefore = load;
  bench::printRatio(again);

  // Contributions.
  links::LinkRecord record;
  record.config = configOf(100);
  record.config.add = links::LinkAdd::create();
  // The limit of 64 MiB is well above the 4 MiB of a contribution, so size is no reason to turn
  // one down.
  record.config.add->maxBytes = 64 << 20;
  std::vector<std::string> objects;
  Bytes file(kContributionBytes);
  randombytes_buf(file.data(), file.size());
  // Set after the random fill, which would otherwise overwrite these four bytes.
  file[0] = 0xFF, file[1] = 0xD8, file[2] = 0xFF, file[3] = 0xE0;
  // States the real length of the content, taken from the buffer so that it follows
  // kContributionBytes.
  const std::string meta = R"({"v":1,"name":"IMG.JPG","size":)" + std::to_string(file.size()) + "}";
  for (int n = 0; n < kContributions; ++n) {
    objects.push_back(linkIdOf(1000 + n));
    server.store().put("inbox/" + record.config.id + "/" + objects.back(),
                       links::testing::writeContribution(record.config.add->pk, meta, file));
  }
  auto root = std::filesystem::temp_directory_path() / ("link_engine_bench_" + std::to_string(::getpid()));
  ContribInbox inbox(root);
  ContribCollector collector(bucket, device.db, inbox, [] { return SystemClock::instance().nowMs(); });
  bench::Cost collectOurs, collectPeer;
  for (int round = 0; round < kRounds; ++round) {
    // Each round must collect everything anew: the files of the last round and the mark of each
    // object in the index are removed before the meter starts. With the marks left, later rounds
    // could find nothing to do.
    std::filesystem::remove_all(root);
    for (const auto& object : objects)
      sync::db::deleteKv(*device.index, "contribSeen/" + record.config.id + "/" + object);
    bench::CostMeter ours;
    collector.collect({record}, {});
    collectOurs = collectOurs + ours.stop();

    bench::CostMeter peer;
    for (const auto& object : objects) {
      Bytes bytes = bucket.get("inbox/" + record.config.id + "/" + object);
      // The peer reads an object as five leading bytes, the sealed stream key, the stream header
      // and then the encrypted messages; "at" is the position of the next part.
      size_t at = 5;
      uint8_t key[32];
      // The stream key is sealed to the link's public key, so opening it takes both halves of the
      // pair. A failure aborts the run, as a time for work not done would mean nothing.
      if (crypto_box_seal_open(key, bytes.data() + at, links::kContribSealedKeyBytes,
                               record.config.add->pk.data(), record.config.add->sk.data()) != 0)
        std::abort();
      at += links::kContribSealedKeyBytes;
      crypto_secretstream_xchacha20poly1305_state state;
      crypto_secretstream_xchacha20poly1305_init_pull(&state, bytes.data() + at, key);
      at += links::kContribStreamHeaderBytes;
      // Large enough for a metadata message or a full chunk. It is reused for each message, so the
      // plaintext is overwritten and never kept.
      Bytes plain(links::kContribChunkBytes + links::kContribMetaBytes);
      while (at < bytes.size()) {
        // A full chunk plus its overhead, or whatever is left for the last, shorter one.
        size_t length = std::min(bytes.size() - at, links::kContribChunkBytes + links::kContribOverhead);
        // Only the first message starts at this position. It holds the metadata and has its own
        // fixed length, so the general chunk length would be wrong for it.
        if (at == 5 + links::kContribSealedKeyBytes + links::kContribStreamHeaderBytes)
          length = links::kContribMetaBytes + links::kContribOverhead;
        unsigned long long out = 0;
        unsigned char tag = 0;
        // Each pull advances the stream's state, so the messages must be read in the order they
        // were written; a skipped or altered one fails to authenticate.
        if (crypto_secretstream_xchacha20poly1305_pull(&state, plain.data(), &out, &tag, bytes.data() + at,
                                                       length, nullptr, 0) != 0)
          std::abort();
        at += length;
      }
    }
    collectPeer = collectPeer + peer.stop();
  }
  // The loop clears the directory only at the start of a round, so the files of the last round are
  // removed here.
  std::filesystem::remove_all(root);
  bench::RatioReport collect;
  collect.what = std::to_string(kContributions) + " contributions of 4 MiB collected, " +
                 std::to_string(kRounds) + " rounds";
  collect.ours = "ContribCollector::collect (listing, GET streams, opener, files written and flushed)";
  collect.peer = "S3ObjectStore::get of each object, crypto_box_seal_open and secretstream pulls into memory";
  collect.goal = bench::atMost(1.25);
  collect.ways = {{"", collectOurs / kRounds, collectPeer / kRounds}};
  collect.stolenBefore = load;
  bench::printRatio(collect);
  return 0;
}
