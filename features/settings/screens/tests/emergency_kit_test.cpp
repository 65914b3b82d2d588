#include "features/settings/screens/emergency_kit.h"

#include <gtest/gtest.h>

#include <QImage>

#include "features/onboarding/flow/recovery_check.h"

namespace ombrel::settings::emergency_kit_test {

using storage::StoreKind;

const char* const kWords =
    "abandon ability able about above absent absorb abstract absurd abuse access accident account accuse "
    "achieve "
    "acid acoustic acquire across act action actor actress actual";

EmergencyKitFacts factsFor(StoreKind kind, Json config) {
  EmergencyKitFacts facts;
  facts.words = splitMnemonic(QString::fromLatin1(kWords));
  facts.kind = kind;
  facts.config = std::move(config);
  facts.libraryId = "4f1c2d3e-aaaa-bbbb-cccc-0123456789ab";
  facts.deviceName = "Anna's laptop";
  facts.made = QDateTime(QDate(2026, 12, 29), QTime(3, 14));
  return facts;
}

TEST(EmergencyKit, TheStorageRowsByHomeKind) {
  const Json s3 = {{"endpoint", "https://s3.eu-central-1.example.test"},
                   {"region", "eu-central-1"},
                   {"bucket", "family-photos"},
                   {"accessKey", "AKIASECRET"},
                   {"secretKey", "do-not-print"},
                   {"pathStyle", true}};
  EXPECT_EQ(kitFacts(factsFor(StoreKind::s3, s3)),
            (std::vector<KitFact>{{"Address", "https://s3.eu-central-1.example.test"},
                                  {"Region", "eu-central-1"},
                                  {"Bucket", "family-photos"},
                                  {"Style", "Path"},
                                  {"Library", "4f1c2d3e-aaaa-bbbb-cccc-0123456789ab"}}));
  // A WebDAV address that carries a user and password, escapes and control characters prints without them.
  const Json dav = {{"baseUrl", "https://anna:hunter2@dav.example.test/Family%20Photos/\x1b[2Jx"},
                    {"user", "anna\n"},
                    {"password", "hunter2"}};
  const auto rows = kitFacts(factsFor(StoreKind::webdav, dav));
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0].value, "https://dav.example.test/Family Photos/[2Jx");
  EXPECT_EQ(rows[1].value, "anna");
  for (const KitFact& row : rows) {
    EXPECT_EQ(row.value.find("hunter2"), std::string::npos);
    EXPECT_EQ(row.value.find('\x1b'), std::string::npos);
  }
  EmergencyKitFacts dropbox = factsFor(StoreKind::dropbox, Json::object());
  dropbox.libraryId.reset();
  EXPECT_EQ(kitFacts(dropbox), (std::vector<KitFact>{{"Folder", "Apps, in the folder Ombrel made there"}}));
  EXPECT_EQ(kitStep(StoreKind::webdav),
            "Choose WebDAV and enter the address and user above, with the password.");
  EXPECT_EQ(kitCredential(StoreKind::onedrive), "the sign-in to your OneDrive");
  EXPECT_EQ(kitAddress("not an address"), "");
}

// The page drawn for real: an A4 picture at 300 per inch with ink on it, and the same drawing as one A4 page.
TEST(EmergencyKit, RendersThePictureAndThePage) {
  const Json dav = {{"baseUrl", "https://dav.example.test/Family%20Photos/"}, {"user", "anna"}};
  const Bytes png = renderEmergencyKitPng(factsFor(StoreKind::webdav, dav));
  QImage image;
  ASSERT_TRUE(image.loadFromData(png.data(), int(png.size()), "PNG"));
  EXPECT_EQ(image.size(), QSize(2480, 3508));
  EXPECT_EQ(image.pixel(5, 5), 0xFFFFFFFFu);
  int inked = 0;
  for (int y = 220; y < 320; y += 2)
    for (int x = 220; x < 1400; x += 2)
      inked += qGray(image.pixel(x, y)) < 128;
  EXPECT_GT(inked, 200) << "the title is drawn";
  if (qEnvironmentVariableIsSet("OMBREL_KIT_OUT")) image.save(qEnvironmentVariable("OMBREL_KIT_OUT"));

  const Bytes pdf = renderEmergencyKitPdf(factsFor(StoreKind::s3, Json::object()));
  const std::string head(pdf.begin(), pdf.begin() + 5);
  EXPECT_EQ(head, "%PDF-");
  const std::string whole(pdf.begin(), pdf.end());
  EXPECT_NE(whole.find("/MediaBox [0 0 595"), std::string::npos);
  EXPECT_EQ(whole.find("/Type /Page\n", whole.find("/Type /Page\n") + 1), std::string::npos) << "one page";
}

}  // namespace ombrel::settings::emergency_kit_test
