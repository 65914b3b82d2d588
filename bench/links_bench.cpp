// Shared links: a 1 GiB contribution opened in 65,537-byte chunks against raw secretstream pulls of the
// same messages (and the memory the opener adds), a 10,000-item manifest read and written against
// nlohmann's parse and dump of the same JSON, and 30,000 slot names against raw keyed crypto_generichash
// of the same texts.
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "core_crypto/src/kdf_runner.h"
#include "core_crypto/src/sodium.h"
#include "core_links/src/contrib/contrib_opener.h"
#include "core_links/src/crypto/link_crypto.h"
#include "core_links/src/formats/link_manifest.h"

using namespace ombrel;

namespace {

constexpr int kItems = 10000;
constexpr int kNames = 30000;
constexpr int kRounds = 5;

// Builds the manifest with real wrapped keys and slot names, so that its strings have the lengths
// and the randomness a published one has.
std::string manifestText(const links::LinkCrypto& crypto, ByteView linkKey, ByteView nameKey) {
  links::LinkManifest manifest;
  manifest.title = "A summer by the sea";
  manifest.createdMs = 1700000000000;
  links::ManifestSection section;
  for (int n = 0; n < kItems; ++n) {
    links::LinkItem item;
    item.id = "file-" + std::to_string(n);
    // A new random key for every item, kept nowhere else: the manifest is only parsed and written,
    // and its keys are not opened.
    item.k = crypto.wrapFileKey(linkKey, crypto::GuardedKey::random());
    item.s = crypto.slotName(nameKey, item.id, links::LinkSlot::thumbS);
    item.l = crypto.slotName(nameKey, item.id, links::LinkSlot::thumbL);
    item.mime = "image/jpeg";
    item.fileName = "IMG_" + std::to_string(1000 + n) + ".JPG";
    item.captureMs = 1700000000000 + n * 60000LL;
    item.w = 4032;
    item.h = 3024;
    item.size = 3500000 + n;
    item.sBytes = 20000;
    item.lBytes = 180000;
    // Details go to every fourth item and edits to every tenth, 2,500 and 1,000 in all, with 500
    // having both. The parser thus meets the optional fields both present and absent.
    if (n % 4 == 0)
      item.md = links::LinkDetails{60, "Fujifilm", "X100V", std::nullopt, 2.0, 0.004, 200, 23.0, {}};
    if (n % 10 == 0) {
      links::LinkEdit edit;
      edit.angle = 1.5;
      edit.tone.values[0] = 0.2;
      item.ed = edit;
    }
    manifest.items.push_back(std::move(item));
    // A section refers to items by their position in manifest.items, which equals n only because
    // both lists grow together.
    section.items.push_back(n);
  }
  manifest.sections.push_back(std::move(section));
  return compactJson(manifest.toJson());
}

constexpr size_t kContribMessages = 1024;  // 1 GiB of file
// One byte more than 64 KiB, so chunks do not line up with messages. Sixteen of them make
// 1,048,592 bytes, one short of a message of 1 MiB plus the 17 bytes secretstream adds.
constexpr size_t kFeedChunk = 65537;

struct Contribution {
  // Both keys are sized here because crypto_box_keypair writes 32 bytes into each and allocates
  // nothing.
  Bytes pk = Bytes(32);
  Bytes sk = Bytes(32);
  Bytes object;
};

// One object of 1 GiB of file bytes in 1 MiB messages, written as a visitor's page writes it.
Contribution contribution() {
  Contribution c;
  crypto_box_keypair(c.pk.data(), c.sk.data());
  uint8_t contentKey[32];
  crypto_secretstream_xchacha20poly1305_keygen(contentKey);
  const size_t fileBytes = kContribMessages * links::kContribChunkBytes;
  // Room for the whole object is set aside at once. Growing step by step would copy up to a GiB
  // again and hold two buffers meanwhile.
  c.object.reserve(links::kContribHeaderBytes + links::kContribMetaBytes + links::kContribOverhead +
                   kContribMessages * (links::kContribChunkBytes + links::kContribOverhead));
  c.object.insert(c.object.end(), links::kContribMagic.begin(), links::kContribMagic.end());
  c.object.push_back(links::kContribVersion);
  c.object.resize(c.object.size() + links::kContribSealedKeyBytes);
  // Offset 5 is past the magic and the version byte, where the resize above has just made room.
  // Sealing needs only the public key; opening needs the pair.
  crypto_box_seal(c.object.data() + 5, contentKey, sizeof contentKey, c.pk.data());
  crypto_secretstream_xchacha20poly1305_state state;
  c.object.resize(c.object.size() + links::kContribStreamHeaderBytes);
  // The stream header follows the sealed key directly. It has to be written before any message, as
  // the reader starts its own state from it.
  crypto_secretstream_xchacha20poly1305_init_push(&state, c.object.data() + 5 + links::kContribSealedKeyBytes,
                                                  contentKey);
  // Appends one encrypted message. The address is taken after the resize, which might move the
  // storage. Each push advances the stream state, so messages can only be opened in the order they
  // are made here.
  auto message = [&](ByteView plain, bool final) {
    size_t at = c.object.size();
    c.object.resize(at + plain.size() + links::kContribOverhead);
    crypto_secretstream_xchacha20poly1305_push(&state, c.object.data() + at, nullptr, plain.data(),
                                               plain.size(), nullptr, 0,
                                               final ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0);
  };
  std::string meta = R"({"v":1,"name":"film.mp4","size":)" + std::to_string(fileBytes) + "}";
  // Padding with spaces gives the metadata message a fixed length, so a reader knows where it ends
  // without a length field. Trailing spaces do no harm to the JSON.
  meta.resize(links::kContribMetaBytes, ' ');
  message(asBytes(meta), false);
  // One random MiB serves for all 1,024 messages. The stream state changes with each push, so the
  // encrypted messages still differ.
  Bytes plain = crypto::randomBytes(links::kContribChunkBytes);
  // Only the last message, n = 1023, gets the final tag, which tells a complete stream from one
  // cut short.
  for (size_t n = 0; n < kContribMessages; ++n)
    message(plain, n + 1 == kContribMessages);
  return c;
}

// Peak resident memory since the last reset, in MB.
double peakMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  // Reads the first word of each line until the peak's line is found. The kernel gives the figure
  // in KiB; 0 is returned if there is no such line.
  while (status >> key) {
    if (key == "VmHWM:") {
      double kib = 0;
      status >> kib;
      return kib / 1024.0;
    }
    // Skips the rest of the line, so that the next word read is a field's name again and not a
    // value.
    status.ignore(4096, '\n');
  }
  return 0;
}

// Writing 5 to this file makes Linux set the process's peak back to its present resident size.
// Otherwise the peak would still include building the contribution.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

int main() {
  crypto::ensureSodium();
  crypto::SodiumKdfRunner kdf;
  links::LinkCrypto crypto(kdf);
  Bytes linkKey = crypto::randomBytes(32);
  Bytes nameKey = crypto::randomBytes(32);
  const double stolenBefore = bench::stolenSeconds();
  // Every measured side adds something from its result, and the sum is printed at the end, so the
  // compiler cannot drop the work as unused.
  size_t sink = 0;

  {
    Contribution c = contribution();
    ByteView object(c.object);
    double residentBefore = 0, peakAfter = 0;
    auto ours = bench::measure(bench::CpuOf::thread, [&] {
      // The 1 GiB object is already in memory at this point, so the peak less this figure is only
      // what opening adds.
      residentBefore = bench::residentMb();
      resetPeak();
      // As the collector reads a download: each read lands in the opener's room, at most 65,537 bytes.
      size_t at = 0;
      auto meta = links::ContribOpener::read(
          [&](std::span<uint8_t> room) {
            // The smallest of three limits: the chunk size, the room offered and what is left of
            // the object. At the end nothing is left, so the reader returns 0.
            const size_t length = std::min({kFeedChunk, room.size(), object.size() - at});
            std::memcpy(room.data(), object.data() + at, length);
            at += length;
            return length;
          },
          INT64_MAX, c.pk, c.sk, [&](Bytes& plain, size_t) { sink += plain[0]; });
      sink += static_cast<size_t>(meta.size);
      // Taken inside the measured lambda, before the pushed run and the peer allocate buffers of
      // their own.
      peakAfter = peakMb();
    });
    auto pushed = bench::measure(bench::CpuOf::thread, [&] {
      links::ContribOpener opener(INT64_MAX, c.pk, c.sk, [&](ByteView plain) { sink += plain[0]; });
      // The last chunk is usually shorter, hence the min. finish comes after the last push and
      // returns the metadata.
      for (size_t at = 0; at < object.size(); at += kFeedChunk)
        opener.push(object.subspan(at, std::min(kFeedChunk, object.size() - at)));
      sink += static_cast<size_t>(opener.finish().size);
    });
    auto peer = bench::measure(bench::CpuOf::thread, [&] {
      uint8_t contentKey[32];
      if (crypto_box_seal_open(contentKey, object.data() + 5, links::kContribSealedKeyBytes, c.pk.data(),
                               c.sk.data()) != 0)
        return;
      crypto_secretstream_xchacha20poly1305_state state;
      crypto_secretstream_xchacha20poly1305_init_pull(
          &state, object.data() + 5 + links::kContribSealedKeyBytes, contentKey);
      // One buffer is reused for all messages, so the peer allocates nothing per message.
      Bytes plain(links::kContribChunkBytes);
      size_t at = links::kContribHeaderBytes;
      // The first message is the metadata, with a length of its own. After it, length changes once
      // to that of a file message and stays there.
      size_t length = links::kContribMetaBytes + links::kContribOverhead;
      while (at < object.size()) {
        unsigned long long out = 0;
        unsigned char tag = 0;
        // Pulls have to follow the order of the pushes, as the state moves on with each. A nonzero
        // result means the message did not authenticate.
        if (crypto_secretstream_xchacha20poly1305_pull(&state, plain.data(), &out, &tag, object.data() + at,
                                                       length, nullptr, 0) != 0)
          return;
        sink += plain[0];
        at += length;
        length = links::kContribChunkBytes + links::kContribOverhead;
      }
    });
    // What the headline's reader alone costs: the same reads, each into the room of one message, no
    // opening. Ours less the peer is set beside it, to show how much of the gap is the download's copy.
    auto copies = bench::measure(bench::CpuOf::thread, [&] {
      Bytes room(links::kContribChunkBytes + links::kContribOverhead);
      size_t at = links::kContribHeaderBytes, filled = 0;
      size_t message = links::kContribMetaBytes + links::kContribOverhead;
      while (at < object.size()) {
        // A read never crosses the end of a message. For one of 1,048,593 bytes, sixteen full
        // reads leave a single byte, which takes a seventeenth.
        const size_t length = std::min({kFeedChunk, message - filled, object.size() - at});
        std::memcpy(room.data() + filled, object.data() + at, length);
        at += length;
        filled += length;
        if (filled == message) {
          sink += room[filled - 1];
          filled = 0;
          message = links::kContribChunkBytes + links::kContribOverhead;
        }
      }
    });
    bench::RatioReport report;
    report.what = "1 GiB contribution opened";
    report.ours =
        "ContribOpener::read, each read copying at most 65,537 bytes into its room, a taker that reads each "
        "message; [pushed]: the same chunks pushed";
    report.peer =
        "crypto_box_seal_open, then crypto_secretstream_xchacha20poly1305_pull of each message in place";
    report.goal = bench::atMost(1.1);
    report.ways = {{"", ours, peer}, {"pushed", pushed, peer}};
    report.stolenBefore = stolenBefore;
    char memory[160];
    std::snprintf(memory, sizeof memory, "resident memory growth while opening: %.1f MiB (goal at most 4)",
                  peakAfter - residentBefore);
    report.notes.push_back(memory);
    char copied[200];
    std::snprintf(copied, sizeof copied,
                  "the reader's copies alone, the same reads with no opening: %.3f CPU-s (%.2f of the peer); "
                  "ours less the peer: %.3f CPU-s",
                  copies.cpu, copies.cpu / peer.cpu, ours.cpu - peer.cpu);
    report.notes.push_back(copied);
    bench::printRatio(report);
  }

  // Made once, outside the timing, so both sides parse exactly the same text in all rounds.
  const std::string text = manifestText(crypto, linkKey, nameKey);
  bench::Cost ours, peer;
  for (int round = 0; round < kRounds; ++round) {
    ours = ours + bench::measure(bench::CpuOf::thread, [&] {
             auto manifest = links::LinkManifest::parseText(text);
             sink += manifest.toText().size();
           });
    peer = peer + bench::measure(bench::CpuOf::thread, [&] {
             auto json = Json::parse(text);
             sink += json.dump().size();
           });
  }
  bench::RatioReport manifestReport;
  manifestReport.what = "10,000-item manifest (" + std::to_string(text.size() / 1024) +
                        " KiB) read and written, " + std::to_string(kRounds) + " rounds in turns";
  manifestReport.ours = "LinkManifest::parseText, then LinkManifest::toText()";
  manifestReport.peer = "nlohmann::ordered_json::parse of the same text, then dump()";
  manifestReport.goal = bench::atMost(1.3);
  // The sums over all rounds are passed on undivided; the ratio is the same as for one round.
  manifestReport.ways = {{"", ours, peer}};
  manifestReport.stolenBefore = stolenBefore;
  bench::printRatio(manifestReport);

  std::vector<std::pair<std::string, links::LinkSlot>> pairs;
  std::vector<std::string> inputs;
  // Three entries in a row share a file id and differ in the slot: n = 4 gives the id ending in 1
  // with slot 1. So 30,000 names stand for 10,000 files. The cast relies on slots being numbered 0
  // to 2.
  for (int n = 0; n < kNames; ++n) {
    pairs.emplace_back("0f1e2d3c4b5a69788796a5b4c3d2e1f0" + std::to_string(n / 3),
                       static_cast<links::LinkSlot>(n % 3));
    // The peer's texts are put together here, untimed, while slotNames has to build its own from
    // the pairs within the measured time.
    inputs.push_back(pairs.back().first + "/" + std::string(links::slotObjectName(pairs.back().second)));
  }
  bench::Cost namesOurs, namesPeer;
  for (int round = 0; round < kRounds; ++round) {
    namesOurs = namesOurs + bench::measure(bench::CpuOf::thread,
                                           [&] { sink += crypto.slotNames(nameKey, pairs).size(); });
    namesPeer = namesPeer + bench::measure(bench::CpuOf::thread, [&] {
                  std::vector<std::string> names;
                  names.reserve(inputs.size());
                  // Sixteen bytes of hash become a name of 32 hex digits.
                  uint8_t hash[16];
                  for (const auto& input : inputs) {
                    crypto_generichash(hash, sizeof hash, reinterpret_cast<const uint8_t*>(input.data()),
                                       input.size(), nameKey.data(), nameKey.size());
                    names.push_back(toHex(ByteView(hash, sizeof hash)));
                  }
                  sink += names.size();
                });
  }
  bench::RatioReport namesReport;
  namesReport.what = "30,000 slot names, " + std::to_string(kRounds) + " rounds in turns";
  namesReport.ours = "LinkCrypto::slotNames (guarded name key, texts built from the pairs)";
  namesReport.peer = "crypto_generichash(16 bytes, key) of the prebuilt texts, then toHex";
  namesReport.goal = bench::atMost(1.1);
  namesReport.ways = {{"", namesOurs, namesPeer}};
  namesReport.stolenBefore = stolenBefore;
  bench::printRatio(namesReport);
  std::printf("   (checksum %zu)\n", sink);
  return 0;
}
