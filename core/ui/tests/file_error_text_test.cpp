/*
 * Checks the sentences shown for failed file work and the strict date format of the picker. Errors
 * are passed as exception pointers, so the text depends on the type and code caught and not on the
 * message inside.
 */
#include "core/ui/file_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "core/ui/picker_dates.h"

namespace ombrel {
namespace {

std::exception_ptr fsError(int code) {
  return std::make_exception_ptr(
      std::filesystem::filesystem_error("write", std::error_code(code, std::generic_category())));
}

TEST(FileErrorTextTest, Texts) {
  EXPECT_EQ(fileErrorText(fsError(ENOSPC)), "There is not enough free disk space.");
  // Only the full disk has its own sentence among these codes; the others share the general one.
  EXPECT_EQ(fileErrorText(fsError(EACCES)), "A file could not be written.");
  EXPECT_EQ(fileErrorText(fsError(ENOENT)), "A file could not be written.");
  EXPECT_EQ(fileErrorText(std::make_exception_ptr(PendingOriginalUnavailable("gone"))),
            "The file on this device could not be read.");
  // A null pointer holds no exception to rethrow, so it needs its own answer.
  EXPECT_EQ(fileErrorText(nullptr), "The file could not be read.");
  // Anything else gets the sentence every error of the application gets.
  EXPECT_EQ(fileErrorText(std::make_exception_ptr(std::runtime_error("odd"))), "Could not read the file.");
}

TEST(PickerDatesTest, DayFirstStrictly) {
  EXPECT_EQ(parseCompactDate("31/12/2024"), QDate(2024, 12, 31));
  EXPECT_EQ(parseCompactDate("12/31/2024"), std::nullopt);
  EXPECT_EQ(parseCompactDate("2024-12-31"), std::nullopt);
  // Day and month need two digits each.
  EXPECT_EQ(parseCompactDate("1/2/2024"), std::nullopt);
  EXPECT_EQ(parseCompactDate(""), std::nullopt);
  EXPECT_EQ(formatCompactDate(QDate(2024, 3, 5)), "05/03/2024");
}

}  // namespace
}  // namespace ombrel
