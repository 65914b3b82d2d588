#include "features/onboarding/flow/webdav_presets.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel {
namespace {

std::optional<std::string> built(const WebDavPreset& preset, const WebDavValues& values) {
  auto url = preset.endpointFor(values);
  return url ? std::optional(url->toString()) : std::nullopt;
}

struct RoundTrip {
  std::string slug;
  WebDavValues values;
  std::string address;
};

// Every preset: the fields build the address, and the address reads back into the same fields.
TEST(WebDavPresets, BuildAndReadBackEveryService) {
  const RoundTrip cases[] = {
      {"mailbox-org",
       {{"name", "Anna Schmidt"}, {"folder", "Ombrel"}},
       "https://dav.mailbox.org/servlet/webdav.infostore/Userstore/Anna%20Schmidt/Ombrel/"},
      {"nextcloud",
       {{"server", "cloud.example.com"}, {"user", "anna"}, {"folder", "Ombrel"}},
       "https://cloud.example.com/remote.php/dav/files/anna/Ombrel/"},
      {"hetzner-storage-share",
       {{"instance", "nx12345"}, {"user", "anna"}, {"folder", "Ombrel"}},
       "https://nx12345.your-storageshare.de/remote.php/dav/files/anna/Ombrel/"},
      {"magentacloud",
       {{"folder", "Photos/Ombrel"}},
       "https://magentacloud.de/remote.php/webdav/Photos/Ombrel/"},
      {"hetzner-storage-box",
       {{"user", "u123456"}, {"folder", "Ombrel"}},
       "https://u123456.your-storagebox.de/Ombrel/"},
      {"strato-hidrive",
       {{"user", "anna.schmidt"}, {"folder", "Ombrel"}},
       "https://webdav.hidrive.strato.com/users/anna.schmidt/Ombrel/"},
      {"gmx", {{"folder", "Ombrel"}}, "https://webdav.mc.gmx.net/Ombrel/"},
      {"web-de", {{"folder", "Ombrel"}}, "https://webdav.smartdrive.web.de/Ombrel/"},
      {"koofr", {{"folder", "Ombrel"}}, "https://app.koofr.net/dav/Koofr/Ombrel/"},
      {"pcloud", {{"region", "webdav"}, {"folder", "Ombrel"}}, "https://webdav.pcloud.com/Ombrel/"},
      {"owncloud",
       {{"server", "example.com/owncloud"}, {"user", "anna"}, {"folder", "Ombrel"}},
       "https://example.com/owncloud/remote.php/dav/files/anna/Ombrel/"},
      {"seafile",
       {{"server", "seafile.example.com:8443"}, {"library", "My Library"}, {"folder", "Ombrel"}},
       "https://seafile.example.com:8443/seafdav/My%20Library/Ombrel/"},
      {"synology",
       {{"server", "mynas.synology.me:5006"}, {"share", "photo"}, {"folder", "Ombrel"}},
       "https://mynas.synology.me:5006/photo/Ombrel/"},
  };
  ASSERT_EQ(std::size(cases) + 1, webDavOptionSlugs().size());
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.slug);
    const WebDavPreset* preset = webDavPresetFor(c.slug);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->fields.back().key, "folder");
    EXPECT_EQ(built(*preset, c.values), c.address);
    EXPECT_EQ(preset->fieldsFromUrl(c.address), c.values);
  }
  EXPECT_EQ(webDavPresetFor("other-webdav"), nullptr);
  EXPECT_EQ(webDavPresetFor("nope"), nullptr);
}

TEST(WebDavPresets, NormaliseEachKindOfField) {
  const WebDavPreset& nextcloud = *webDavPresetFor("nextcloud");
  const std::string plain = "https://cloud.example.com/remote.php/dav/files/anna/Ombrel/";
  const std::pair<WebDavValues, std::optional<std::string>> cases[] = {
      {{{"server", "https://cloud.example.com/"}, {"user", "anna"}, {"folder", "Ombrel"}}, plain},
      {{{"server", "  cloud.example.com:443 "}, {"user", " anna "}, {"folder", " Ombrel "}}, plain},
      {{{"server", "cloud.example.com"}, {"user", "anna"}, {"folder", " Photos / Ombrel /"}},
       "https://cloud.example.com/remote.php/dav/files/anna/Photos/Ombrel/"},
      {{{"server", "cloud.example.com"}, {"user", "anna"}, {"folder", "My Photos"}},
       "https://cloud.example.com/remote.php/dav/files/anna/My%20Photos/"},
      {{{"server", "cloud.example.com"}, {"user", "anna"}, {"folder", "a/../b"}}, std::nullopt},
      {{{"server", "cloud.example.com"}, {"user", "anna"}, {"folder", ""}}, std::nullopt},
      {{{"server", "cloud.example.com"}, {"user", ""}, {"folder", "Ombrel"}}, std::nullopt},
      {{{"server", "cloud.example.com"}, {"user", "a/b"}, {"folder", "Ombrel"}}, std::nullopt},
      {{{"server", "cloud.example.com"}, {"user", ".."}, {"folder", "Ombrel"}}, std::nullopt},
      {{{"server", "me:pw@cloud.example.com"}, {"user", "anna"}, {"folder", "Ombrel"}}, std::nullopt},
      {{{"server", "cloud.example.com/?x=1"}, {"user", "anna"}, {"folder", "Ombrel"}}, std::nullopt},
      {{{"server", "cloud.example.com/#top"}, {"user", "anna"}, {"folder", "Ombrel"}}, std::nullopt},
      {{{"server", "cloud.example .com"}, {"user", "anna"}, {"folder", "Ombrel"}}, std::nullopt},
      {{{"server", "https://"}, {"user", "anna"}, {"folder", "Ombrel"}}, std::nullopt},
      {{{"server", "cloud.example.com/a%2Fb"}, {"user", "anna"}, {"folder", "Ombrel"}}, std::nullopt},
      {{{"user", "anna"}, {"folder", "Ombrel"}}, std::nullopt},
  };
  for (const auto& [values, address] : cases) {
    SCOPED_TRACE(values.count("server") ? values.at("server") + " | " + values.at("folder") : "no server");
    EXPECT_EQ(built(nextcloud, values), address);
  }

  const WebDavPreset& box = *webDavPresetFor("hetzner-storage-box");
  EXPECT_EQ(built(box, {{"user", "U123456"}, {"folder", "Ombrel"}}),
            "https://u123456.your-storagebox.de/Ombrel/");
  EXPECT_EQ(built(box, {{"user", "-u1"}, {"folder", "Ombrel"}}), std::nullopt);
  EXPECT_EQ(built(box, {{"user", "u1-"}, {"folder", "Ombrel"}}), std::nullopt);

  const WebDavPreset& pcloud = *webDavPresetFor("pcloud");
  EXPECT_EQ(pcloud.field("region")->defaultValue, "ewebdav");
  EXPECT_EQ(built(pcloud, {{"region", "ewebdav"}, {"folder", "Ombrel"}}),
            "https://ewebdav.pcloud.com/Ombrel/");
  EXPECT_EQ(built(pcloud, {{"region", "us"}, {"folder", "Ombrel"}}), std::nullopt);
}

TEST(WebDavPresets, BuildTheAddressWithoutTheFolder) {
  const WebDavPreset& nextcloud = *webDavPresetFor("nextcloud");
  auto within =
      nextcloud.urlWithoutFolder({{"server", "cloud.example.com"}, {"user", "anna"}, {"folder", ""}});
  ASSERT_TRUE(within.has_value());
  EXPECT_EQ(within->toString(), "https://cloud.example.com/remote.php/dav/files/anna/");
  auto gmx = webDavPresetFor("gmx")->urlWithoutFolder({});
  ASSERT_TRUE(gmx.has_value());
  EXPECT_EQ(gmx->toString(), "https://webdav.mc.gmx.net/");
}

TEST(WebDavPresets, ReadPastedAddresses) {
  const WebDavPreset& share = *webDavPresetFor("hetzner-storage-share");
  // The older address form names no user.
  EXPECT_EQ(share.fieldsFromUrl("https://NX12345.your-storageshare.de/remote.php/webdav/Photos/Ombrel"),
            (WebDavValues{{"instance", "NX12345"}, {"user", ""}, {"folder", "Photos/Ombrel"}}));
  const WebDavPreset& nextcloud = *webDavPresetFor("nextcloud");
  // An address that stops after the user name matches with an empty folder.
  EXPECT_EQ(nextcloud.fieldsFromUrl("cloud.example.com:8443/remote.php/dav/files/anna/"),
            (WebDavValues{{"server", "cloud.example.com:8443"}, {"user", "anna"}, {"folder", ""}}));
  EXPECT_EQ(nextcloud.fieldsFromUrl("https://cloud.example.com/remote.php/dav/files/a%2Fb/Ombrel"),
            std::nullopt);
  EXPECT_EQ(nextcloud.fieldsFromUrl("https://cloud.example.com/remote.php/dav/files/anna/%zz"), std::nullopt);
  EXPECT_EQ(nextcloud.fieldsFromUrl("https://cloud.example.com/somewhere/else"), std::nullopt);
  EXPECT_EQ(nextcloud.fieldsFromUrl(""), std::nullopt);
  EXPECT_EQ(nextcloud.fieldsFromUrl("https://cloud.example.com/remote.php/dav/files/anna/" +
                                    std::string(10000, 'x')),
            std::nullopt);
}

TEST(WebDavPresets, FindTheServiceOfAPastedAddress) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://cloud.example.com/remote.php/dav/files/anna/Ombrel/", "nextcloud"},
      {"https://cloud.example.com/remote.php/webdav/Ombrel/", "nextcloud"},
      {"https://nx1.your-storageshare.de/remote.php/dav/files/anna/Ombrel/", "hetzner-storage-share"},
      {"https://u1.your-storagebox.de/Ombrel", "hetzner-storage-box"},
      {"https://anna.webdav.hidrive.strato.com/Ombrel/", "strato-hidrive"},
      {"https://ewebdav.pcloud.com/Ombrel", "pcloud"},
      {"https://cloud.example.com/seafdav/lib/Ombrel", "seafile"},
      // Only placeholders: a NAS address is never guessed.
      {"https://mynas.synology.me:5006/photo/Ombrel", std::nullopt},
      {"http://localhost:8080/dav/", std::nullopt},
  };
  for (const auto& [text, slug] : cases) {
    SCOPED_TRACE(text);
    auto match = webDavMatchForUrl(text);
    EXPECT_EQ(match ? std::optional(match->slug) : std::nullopt, slug);
  }
}

TEST(WebDavPresets, SayWhereAppPasswordsAreMade) {
  EXPECT_EQ(webDavPresetSubtitle(nullptr), "");
  EXPECT_EQ(webDavPresetSubtitle(webDavPresetFor("pcloud")), "");
  EXPECT_EQ(webDavPresetSubtitle(webDavPresetFor("koofr")),
            ", made under Preferences > Password > App passwords");
}

}  // namespace
}  // namespace ombrel
