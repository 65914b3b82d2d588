/*
 * Checks the icon built into the program and the desktop entry, whose path the build passes in as
 * OMBREL_DESKTOP_ENTRY. The entry is split into a key map by hand, and the map is then compared
 * with what the desktop needs to find, start and match the program.
 */
#include "host/app_icon.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QStringList>

namespace ombrel {
namespace {

TEST(AppIconTest, ComesInEverySizeFromTheProgramsOwnFiles) {
  const QIcon icon = applicationIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    // QIcon does not scale an image up, so a smaller width here would mean that no picture of this
    // size was found.
    EXPECT_EQ(icon.pixmap(size).width(), size) << size;
  }
  EXPECT_TRUE(QFile::exists(":/ombrel/icons/hicolor/scalable/apps/ombrel.svg"));
}

TEST(AppIconTest, TheDesktopEntryNamesTheIconTheProgramAndWhatItOpens) {
  QFile file(QStringLiteral(OMBREL_DESKTOP_ENTRY));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.front(), "[Desktop Entry]");
  QMap<QString, QString> keys;
  for (const QString& line : lines.mid(1)) {
    const auto equals = line.indexOf('=');
    // After the group header each line must be a pair. No "=" gives -1 and an empty key gives 0,
    // and both stop the test.
    ASSERT_GT(equals, 0) << line.toStdString();
    // Checked before the insert, which would silently replace the earlier value.
    EXPECT_FALSE(keys.contains(line.left(equals))) << line.toStdString();
    keys.insert(line.left(equals), line.mid(equals + 1));
  }
  EXPECT_EQ(keys.value("Type"), "Application");
  EXPECT_EQ(keys.value("Name"), "Ombrel");
  EXPECT_EQ(keys.value("Icon"), "ombrel");
  EXPECT_EQ(keys.value("Exec"), "ombrel %U");
  EXPECT_EQ(keys.value("StartupWMClass"), "Ombrel");
  EXPECT_EQ(keys.value("SingleMainWindow"), "true");
  const QStringList types = keys.value("MimeType").split(';', Qt::SkipEmptyParts);
  for (const char* type : {"image/jpeg", "image/heic", "image/png", "video/mp4", "video/quicktime"})
    EXPECT_TRUE(types.contains(type)) << type;
  for (const QString& type : types)
    EXPECT_TRUE(type.startsWith("image/") || type.startsWith("video/")) << type.toStdString();
}

}  // namespace
}  // namespace ombrel
