// The page and worker as the app ships them: what the build pinned in the page's policy is what it holds.

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "core_base/src/base64.h"
#include "core_storage/src/common/digest.h"
#include "features/links/viewer/link_viewer_assets.h"

namespace ombrel::viewer_assets_test {

// Gives the text between the first opening mark and the next closing one, without the marks. A
// missing mark and empty content both give "", so callers that need a match check for that.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
  size_t start = text.find(open);
  if (start == std::string::npos) return "";
  start += open.size();
  size_t end = text.find(close, start);
  return end == std::string::npos ? "" : text.substr(start, end - start);
}

// Builds a policy's hash source, quotes included, from the exact bytes between the tags. One
// changed blank in the script gives another pin, and the browser would refuse to run it.
std::string pinOf(const std::string& text) {
  uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return "'sha256-" + base64Encode(ByteView(digest, sizeof digest)) + "'";
}

TEST(ViewerAssets, ThePolicyPinsTheOneScriptAndStyleAndLetsNothingElseIn) {
  auto [pageBytes, workerBytes] = linkViewerAssets();
  std::string page(pageBytes.begin(), pageBytes.end());
  std::string csp = between(page, "http-equiv=\"Content-Security-Policy\" content=\"", "\"");
  ASSERT_FALSE(csp.empty());
  // The policy starts from nothing allowed, so a kind of resource without a directive of its own
  // falls back to 'none'.
  EXPECT_TRUE(csp.starts_with("default-src 'none'; "));
  for (const char* part : {"'wasm-unsafe-eval'", "connect-src 'self'",
                           "img-src 'self' blob:", "media-src 'self' blob:", "base-uri 'none'"})
    EXPECT_NE(csp.find(part), std::string::npos) << part;
  EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos);
  EXPECT_NE(csp.find("script-src " + pinOf(between(page, "<script>", "</script>")) + " "), std::string::npos);
  EXPECT_NE(csp.find("style-src " + pinOf(between(page, "<style>", "</style>"))), std::string::npos);
  EXPECT_NE(page.find("<meta name=\"referrer\" content=\"no-referrer\">"), std::string::npos);
  // One script and one style, both inline: nothing is loaded from elsewhere.
  std::string script = between(page, "<script>", "</script>");
  std::string markup = page;
  // The script's own text is taken out first, since code may well contain "src=" or "href="
  // without loading anything. The plain "<script>" tag stays and does not match "<script " with
  // its blank, which only a tag with attributes has.
  markup.erase(markup.find(script), script.size());
  for (const char* outside : {"src=", "href=", "<link", "@import", "<script "})
    EXPECT_EQ(markup.find(outside), std::string::npos) << outside;
  std::string worker(workerBytes.begin(), workerBytes.end());
  EXPECT_EQ(worker.find("importScripts"), std::string::npos);
  EXPECT_EQ(page.find("localStorage"), std::string::npos);

  // The digest comes from Qt and is compared with the storage code's own SHA-256 over the same
  // bytes, so both must agree on the value and on lower-case hex.
  EXPECT_EQ(linkViewerDigest("links/viewer.html"), storage::sha256Hex(pageBytes));
  EXPECT_EQ(linkViewerDigest("links/viewer-sw.js"), storage::sha256Hex(workerBytes));
  EXPECT_EQ(linkViewerDigest("links/viewer-3.html"), std::nullopt);
}

}  // namespace ombrel::viewer_assets_test
