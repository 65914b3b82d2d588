// The add flow's guided connect step: a listed S3 service's region picker, keys and pasted endpoint, a
// listed WebDAV service's fields with a pasted address spread over them, and the way back to the plain
// form.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVariantMap>

#include "features/stores/add/store_flow_model.h"

namespace ombrel::stores::guided_flow_test {
namespace {

// Picks the offer of that name on the provider step.
void pickOffer(StoreFlowModel& flow, const QString& name) {
  const auto offers = flow.offers();
  for (int i = 0; i < offers.size(); ++i) {
    if (offers[i].toMap().value(QStringLiteral("title")).toString() == name) {
      flow.chooseOffer(i);
      return;
    }
  }
  ADD_FAILURE() << "no offer " << name.toStdString();
}

QString errorOf(const StoreFlowModel& flow, const char* field) {
  return flow.fieldErrors().value(QString::fromUtf8(field)).toString();
}

TEST(GuidedS3, TheRegionPickerFillsTheEndpointAndTheKeysAreCompared) {
  StoreFlowModel flow(nullptr, std::nullopt);
  flow.chooseKind(QStringLiteral("s3"));
  pickOffer(flow, QStringLiteral("Hetzner Object Storage"));
  ASSERT_EQ(flow.step(), FlowStep::connect);
  EXPECT_TRUE(flow.guided());
  EXPECT_EQ(flow.subtitle(), QStringLiteral("Ombrel writes a test file to check what you enter."));
  EXPECT_FALSE(flow.guideSteps().isEmpty());
  EXPECT_EQ(flow.regions().size(), 3);
  EXPECT_TRUE(flow.regionChips());
  // The starting "auto" goes with the offer.
  EXPECT_EQ(flow.property("region").toString(), QString());

  flow.primary();
  EXPECT_EQ(errorOf(flow, "region"), QStringLiteral("Pick the location."));
  EXPECT_EQ(errorOf(flow, "accessKey"), QStringLiteral("Required"));
  EXPECT_FALSE(errorOf(flow, "bucket").isEmpty());

  flow.chooseRegion(QStringLiteral("nbg1"));
  EXPECT_EQ(flow.endpoint(), QStringLiteral("https://nbg1.your-objectstorage.com"));
  EXPECT_EQ(flow.selectedRegion(), QStringLiteral("nbg1"));
  flow.setProperty("bucket", QStringLiteral("ombrel-photos"));
  // The longer secret typed into the access key field.
  flow.setProperty("accessKey", QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"));
  flow.setProperty("secret", QStringLiteral("AKIAIOSFODNN7"));
  flow.primary();
  EXPECT_EQ(errorOf(flow, "region"), QString());
  EXPECT_EQ(errorOf(flow, "bucket"), QString());
  EXPECT_EQ(errorOf(flow, "accessKey"),
            QStringLiteral("This looks like the secret key. The access key ID is the shorter of the two."));

  // The same offer again keeps what was filled in; another one starts afresh with its own addressing.
  flow.back();
  pickOffer(flow, QStringLiteral("Hetzner Object Storage"));
  EXPECT_EQ(flow.endpoint(), QStringLiteral("https://nbg1.your-objectstorage.com"));
  EXPECT_EQ(flow.property("region").toString(), QStringLiteral("nbg1"));
  flow.back();
  pickOffer(flow, QStringLiteral("IDrive e2"));
  EXPECT_EQ(flow.endpoint(), QString());
  EXPECT_EQ(flow.property("region").toString(), QString());
  EXPECT_TRUE(flow.property("pathStyle").toBool());
  EXPECT_FALSE(flow.regionChips());  // many regions: a drop-down

  // The plain form compares no keys and shows no guide.
  flow.back();
  flow.chooseOffer(-1);
  EXPECT_FALSE(flow.guided());
  flow.primary();
  EXPECT_EQ(errorOf(flow, "accessKey"), QString());
  EXPECT_EQ(errorOf(flow, "region"), QString());
}

TEST(GuidedS3, APastedEndpointSetsItsRegionAndOneWithTheBucketIsRefused) {
  StoreFlowModel flow(nullptr, std::nullopt);
  flow.chooseKind(QStringLiteral("s3"));
  pickOffer(flow, QStringLiteral("Backblaze B2"));
  ASSERT_TRUE(flow.guided());
  EXPECT_EQ(flow.endpointHint(), QStringLiteral("s3.eu-central-003.backblazeb2.com"));
  flow.setEndpoint(QStringLiteral("https://s3.eu-central-003.backblazeb2.com"));
  EXPECT_EQ(flow.property("region").toString(), QStringLiteral("eu-central-003"));
  flow.primary();
  EXPECT_EQ(errorOf(flow, "endpoint"), QString());

  flow.setEndpoint(QStringLiteral("https://ombrel-photos.s3.eu-central-003.backblazeb2.com"));
  flow.primary();
  EXPECT_EQ(errorOf(flow, "endpoint"), QStringLiteral("The bucket name is part of this address."));
  flow.setEndpoint(QStringLiteral("https://nbg1.your-objectstorage.com"));
  flow.primary();
  EXPECT_EQ(errorOf(flow, "endpoint"), QStringLiteral("Backblaze B2 endpoints end in backblazeb2.com."));
  // http passes only on the own network.
  flow.setEndpoint(QStringLiteral("http://192.168.1.20:9000"));
  flow.primary();
  EXPECT_EQ(errorOf(flow, "endpoint"), QStringLiteral("Backblaze B2 endpoints end in backblazeb2.com."));
  flow.setEndpoint(QStringLiteral("http://s3.eu-central-003.backblazeb2.com"));
  flow.primary();
  EXPECT_EQ(
      errorOf(flow, "endpoint"),
      QStringLiteral("http:// only works for a bucket on your own network. Use https:// for this one."));
}

TEST(GuidedWebDav, APastedAddressFillsTheFieldsAndTypingNever) {
  StoreFlowModel flow(nullptr, std::nullopt);
  flow.chooseKind(QStringLiteral("webdav"));
  pickOffer(flow, QStringLiteral("Nextcloud"));
  ASSERT_TRUE(flow.guided());
  EXPECT_FALSE(flow.showsUser());  // the user is part of the address
  EXPECT_EQ(flow.passwordLabel(), QStringLiteral("App password"));
  EXPECT_EQ(flow.davFields().size(), 3);

  // Typing and pasting leave the guide as it is, so the form keeps its fields and their focus.
  QSignalSpy guideChanged(&flow, &StoreFlowModel::guideChanged);
  const QString address = QStringLiteral("https://cloud.example.com/remote.php/dav/files/anna/Fotos/");
  // Letter by letter: every text stays in its field.
  QString typed;
  for (QChar c : address) {
    typed += c;
    flow.setDavField(QStringLiteral("server"), typed);
  }
  EXPECT_EQ(flow.davValue(QStringLiteral("server")), address);
  EXPECT_EQ(flow.davValue(QStringLiteral("user")), QString());

  flow.setDavField(QStringLiteral("server"), QString());
  flow.setDavField(QStringLiteral("server"), address);
  EXPECT_EQ(flow.davValue(QStringLiteral("server")), QStringLiteral("cloud.example.com"));
  EXPECT_EQ(flow.davValue(QStringLiteral("user")), QStringLiteral("anna"));
  EXPECT_EQ(flow.davValue(QStringLiteral("folder")), QStringLiteral("Fotos"));
  EXPECT_EQ(flow.address(), address);
  EXPECT_EQ(flow.property("user").toString(), QStringLiteral("anna"));

  flow.setDavField(QStringLiteral("folder"), QStringLiteral("Fotos 2024"));
  EXPECT_EQ(flow.folderHelp(),
            QStringLiteral("https://cloud.example.com/remote.php/dav/files/anna/Fotos 2024/"));

  EXPECT_EQ(guideChanged.count(), 0);

  // Return walks the fields in the guide's order and runs the check after the last one.
  EXPECT_EQ(flow.nextField(QStringLiteral("dav.server")), QStringLiteral("dav.user"));
  EXPECT_EQ(flow.nextField(QStringLiteral("dav.folder")), QString());

  // The plain form takes over what the fields built.
  flow.enterAddressMyself();
  EXPECT_FALSE(flow.guided());
  EXPECT_EQ(flow.address(),
            QStringLiteral("https://cloud.example.com/remote.php/dav/files/anna/Fotos%202024/"));
  EXPECT_EQ(flow.property("user").toString(), QStringLiteral("anna"));
}

TEST(GuidedWebDav, EmptyFieldsAreRequiredAndALimitIsNamed) {
  StoreFlowModel flow(nullptr, std::nullopt);
  flow.chooseKind(QStringLiteral("webdav"));
  pickOffer(flow, QStringLiteral("mailbox.org Drive"));
  ASSERT_TRUE(flow.guided());
  EXPECT_TRUE(flow.showsUser());
  EXPECT_EQ(flow.userLabel(), QStringLiteral("Email address"));
  EXPECT_EQ(flow.sizeLine(),
            QStringLiteral("mailbox.org Drive takes files up to 1.0 GB. Larger ones stay where they are."));
  flow.primary();
  EXPECT_EQ(errorOf(flow, "dav.name"), QStringLiteral("Required"));
  EXPECT_EQ(errorOf(flow, "user"), QStringLiteral("Required"));
  EXPECT_EQ(errorOf(flow, "secret"), QStringLiteral("Required"));
  EXPECT_EQ(flow.step(), FlowStep::connect);
}

TEST(GuidedWebDav, AChoiceStartsAtItsDefaultAndTheGuidesPageOpens) {
  StoreFlowModel flow(nullptr, std::nullopt);
  std::vector<std::string> opened;
  flow.setOpenPage([&](std::string address) { opened.push_back(std::move(address)); });
  flow.chooseKind(QStringLiteral("webdav"));
  pickOffer(flow, QStringLiteral("pCloud"));
  ASSERT_TRUE(flow.guided());
  EXPECT_EQ(flow.davValue(QStringLiteral("region")), QStringLiteral("ewebdav"));
  flow.setDavField(QStringLiteral("folder"), QStringLiteral("Ombrel"));
  EXPECT_EQ(flow.address(), QStringLiteral("https://ewebdav.pcloud.com/Ombrel/"));
  // A drop-down takes no Return: the keyboard goes from the user to the password and the folder.
  EXPECT_EQ(flow.nextField(QStringLiteral("user")), QStringLiteral("secret"));
  flow.setDavField(QStringLiteral("region"), QString());
  flow.primary();
  EXPECT_EQ(errorOf(flow, "dav.region"), QStringLiteral("Pick one"));
  flow.openGuidePage();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://www.pcloud.com/");
}

TEST(GuidedWebDav, AnAddressTypedIntoThePlainFormTurnsIntoItsServicesForm) {
  StoreFlowModel flow(nullptr, std::nullopt);
  flow.chooseKind(QStringLiteral("webdav"));
  flow.chooseOffer(-1);
  EXPECT_FALSE(flow.guided());
  flow.setAddress(QStringLiteral("https://cloud.example.com/remote.php/dav/files/anna/Ombrel/"));
  EXPECT_TRUE(flow.guided());
  EXPECT_EQ(flow.davValue(QStringLiteral("server")), QStringLiteral("cloud.example.com"));
  EXPECT_EQ(flow.davValue(QStringLiteral("user")), QStringLiteral("anna"));
  EXPECT_EQ(flow.davValue(QStringLiteral("folder")), QStringLiteral("Ombrel"));
  // Another kind forgets the service.
  flow.back();
  flow.back();
  flow.chooseKind(QStringLiteral("s3"));
  flow.chooseOffer(-1);
  EXPECT_FALSE(flow.guided());
  EXPECT_EQ(flow.offerName(), QString());
}

}  // namespace
}  // namespace ombrel::stores::guided_flow_test
