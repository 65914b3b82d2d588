/*
 * Opens whole exports through openChatExport, as zip files, folders or a single file chosen inside
 * a folder, and checks which app, title and media come out. Exports are written into a temporary
 * directory with put, or with the zip fixtures, before they are opened. Those that cannot be
 * opened are compared by the message of the ChatExportProblem thrown.
 */
#include "core_chats/src/readers/export_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core_chats/tests/zip_fixtures.h"
#include "testing/src/temp_dir.h"

namespace ombrel::chats::reader_test {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Returns "read" when nothing is thrown; an exception of another type passes through and fails the
// test.
std::string problemOpening(const std::string& path) {
  try {
    openChatExport(path);
  } catch (const ChatExportProblem& p) {
    return p.message();
  }
  return "read";
}

const char* kLine = "01.06.21, 10:00 - Sam: IMG-20210601-WA0001.jpg (file attached)\n";

// The title comes from the folder in the zip, not from Photo.ZIP, and the upper-case extension is
// accepted. WA0002 in sub does not join the chat's media, and the result.json at the top does not
// turn the export into a Telegram one.
TEST(ChatExportReader, AZippedChatTakesItsFolderTitleAndOnlyItsFiles) {
  testing::TempDir dir;
  const std::string zip = (dir / "Photo.ZIP").string();
  zip_test::writeBytes(zip,
                       zip_test::buildZip({
                           {.name = "WhatsApp Chat - Family/_chat.txt", .data = kLine},
                           {.name = "WhatsApp Chat - Family/IMG-20210601-WA0001.jpg", .data = "jpeg"},
                           {.name = "WhatsApp Chat - Family/sub/IMG-20210601-WA0002.jpg", .data = "jpeg"},
                           {.name = "result.json", .data = "{\"messages\":[]}"},
                       }));
  auto out = openChatExport(zip);
  EXPECT_EQ(out.app, ChatApp::whatsapp);
  ASSERT_EQ(out.threads.size(), 1u);
  EXPECT_EQ(out.threads[0].title, "Family");
  ASSERT_EQ(out.threads[0].media.size(), 1u);
  EXPECT_EQ(out.threads[0].media[0].path, "WhatsApp Chat - Family/IMG-20210601-WA0001.jpg");
}

TEST(ChatExportReader, AChosenTextOrResultOpensItsWholeFolder) {
  testing::TempDir dir;
  put(dir / "Book Club" / "_chat.txt", kLine);
  put(dir / "Book Club" / "IMG-20210601-WA0001.jpg", "jpeg");
  auto out = openChatExport((dir / "Book Club" / "_chat.txt").string());
  EXPECT_EQ(out.threads[0].title, "Book Club");
  EXPECT_EQ(out.threads[0].media.size(), 1u);
  EXPECT_EQ(out.archive->localPath("IMG-20210601-WA0001.jpg"),
            (dir / "Book Club" / "IMG-20210601-WA0001.jpg").string());

  // Both folders hold a result.json; the one at the chosen level wins over the one in sub.
  put(dir / "ChatExport_1" / "result.json", "{\"name\":\"Trip\",\"messages\":[]}");
  put(dir / "ChatExport_1" / "sub" / "result.json", "{\"name\":\"Deeper\",\"messages\":[]}");
  auto telegram = openChatExport((dir / "ChatExport_1" / "result.json").string());
  EXPECT_EQ(telegram.app, ChatApp::telegram);
  EXPECT_EQ(telegram.threads[0].title, "Trip");
}

TEST(ChatExportReader, ProblemsTheUserCanActOn) {
  testing::TempDir dir;
  // Here _chat.txt lies two folders below the opened one, which is too deep to be found.
  put(dir / "deep" / "a" / "b" / "_chat.txt", kLine);
  put(dir / "html" / "x" / "messages.html", "<html>");
  // The content would read, but the case of the extension keeps the name from matching.
  put(dir / "upper" / "result.JSON", "{\"messages\":[]}");
  put(dir / "notes.pdf", "pdf");
  // Starts with the signature of a zip entry but has no central directory, so the archive cannot
  // be listed.
  put(dir / "cut.zip", "PK\x03\x04 cut short");
  EXPECT_EQ(problemOpening((dir / "deep").string()), kNoChatExport);
  EXPECT_EQ(problemOpening((dir / "html").string()), kTelegramHtml);
  EXPECT_EQ(problemOpening((dir / "upper" / "result.JSON").string()), kNoChatExport);
  EXPECT_EQ(problemOpening((dir / "notes.pdf").string()), kNoChatExport);
  EXPECT_EQ(problemOpening((dir / "cut.zip").string()), kZipUnreadable);
  EXPECT_EQ(problemOpening((dir / "gone.zip").string()), kFileGone);
  EXPECT_EQ(ChatExportProblem("x").what(), std::string("ChatExportProblem: x"));
}

}  // namespace
}  // namespace ombrel::chats::reader_test
