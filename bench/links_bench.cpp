// Shared links: a 10,000-item manifest read and written against nlohmann's parse and dump of the same
// JSON, and 30,000 slot names against raw keyed crypto_generichash of the same texts.
#include <sodium.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "core_crypto/src/kdf_runner.h"
#include "core_crypto/src/sodium.h"
#include "core_links/src/crypto/link_crypto.h"
#include "core_links/src/formats/link_manifest.h"

using namespace ombrel;

namespace {

constexpr int kItems = 10000;
constexpr int kNames = 30000;
constexpr int kRounds = 5;

std::string manifestText(const links::LinkCrypto& crypto, ByteView linkKey, ByteView nameKey) {
  links::LinkManifest manifest;
  manifest.title = "A summer by the sea";
  manifest.createdMs = 1700000000000;
  links::ManifestSection section;
  for (int n = 0; n < kItems; ++n) {
    links::LinkItem item;
    item.id = "file-" + std::to_string(n);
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
    if (n % 4 == 0)
      item.md = links::LinkDetails{60, "Fujifilm", "X100V", std::nullopt, 2.0, 0.004, 200, 23.0, {}};
    if (n % 10 == 0) {
      links::LinkEdit edit;
      edit.angle = 1.5;
      edit.tone.values[0] = 0.2;
      item.ed = edit;
    }
    manifest.items.push_back(std::move(item));
    section.items.push_back(n);
  }
  manifest.sections.push_back(std::move(section));
  return compactJson(manifest.toJson());
}

}  // namespace

int main() {
  crypto::ensureSodium();
  crypto::SodiumKdfRunner kdf;
  links::LinkCrypto crypto(kdf);
  Bytes linkKey = crypto::randomBytes(32);
  Bytes nameKey = crypto::randomBytes(32);
  const double stolenBefore = bench::stolenSeconds();

  const std::string text = manifestText(crypto, linkKey, nameKey);
  size_t sink = 0;
  bench::Cost ours, peer;
  for (int round = 0; round < kRounds; ++round) {
    ours = ours + bench::measure(bench::CpuOf::thread, [&] {
             auto manifest = links::LinkManifest::parseText(text);
             sink += compactJson(manifest.toJson()).size();
           });
    peer = peer + bench::measure(bench::CpuOf::thread, [&] {
             auto json = Json::parse(text);
             sink += json.dump().size();
           });
  }
  bench::RatioReport manifestReport;
  manifestReport.what = "10,000-item manifest (" + std::to_string(text.size() / 1024) +
                        " KiB) read and written, " + std::to_string(kRounds) + " rounds in turns";
  manifestReport.ours = "LinkManifest::parseText, then compactJson(LinkManifest::toJson())";
  manifestReport.peer = "nlohmann::ordered_json::parse of the same text, then dump()";
  manifestReport.goal = bench::atMost(1.3);
  manifestReport.ways = {{"", ours, peer}};
  manifestReport.stolenBefore = stolenBefore;
  bench::printRatio(manifestReport);

  std::vector<std::pair<std::string, links::LinkSlot>> pairs;
  std::vector<std::string> inputs;
  for (int n = 0; n < kNames; ++n) {
    pairs.emplace_back("0f1e2d3c4b5a69788796a5b4c3d2e1f0" + std::to_string(n / 3),
                       static_cast<links::LinkSlot>(n % 3));
    inputs.push_back(pairs.back().first + "/" + std::string(links::slotObjectName(pairs.back().second)));
  }
  bench::Cost namesOurs, namesPeer;
  for (int round = 0; round < kRounds; ++round) {
    namesOurs = namesOurs + bench::measure(bench::CpuOf::thread,
                                           [&] { sink += crypto.slotNames(nameKey, pairs).size(); });
    namesPeer = namesPeer + bench::measure(bench::CpuOf::thread, [&] {
                  std::vector<std::string> names;
                  names.reserve(inputs.size());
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
