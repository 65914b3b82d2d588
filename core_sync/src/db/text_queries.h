#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"

// Recognised text: the full-text arguments of one search term, and the bookkeeping of the text scanner.
namespace ombrel::sync::db {

// A phrase for a term of three or more characters (code points), double quotation marks doubled.
std::optional<std::string> ftsQuote(const std::string& term);
// For a term of exactly two characters: the MATCH expression, the GLOB pattern and four case variants.
std::optional<std::vector<std::string>> ftsMatchQuery(const std::string& term);
// The character, then its lower and upper forms when each is exactly one character, without repeats.
std::vector<std::string> cases(const std::string& character);
// The GLOB class that matches any single gap character.
const std::string& gapClass();
// The characters that may stand before or after a short term, in phrase order.
const std::vector<std::string>& gapChars();

// The statement that finds the file ids of one term, with its arguments; none for a term of one character.
struct TermQuery {
  std::string sql;
  std::vector<std::string> args;
};
std::optional<TermQuery> textSearchFileIds(const std::string& term);
// The same match as the row ids of the matching texts, without finding each text's row to read its file
// id: a file matched when one of its texts' row ids is among them.
std::optional<TermQuery> textSearchRowids(const std::string& term);

struct ShardText {
  std::string body;
  std::string fileId;
  bool operator==(const ShardText&) const = default;
};

void storeShardTexts(LibraryDb& db, const std::vector<ShardText>& entries);
std::vector<ShardText> unshippedTexts(LibraryDb& db);
void markTextsShipped(LibraryDb& db, const std::vector<std::string>& fileIds);
std::optional<std::string> textOfFile(LibraryDb& db, const std::string& fileId);

}  // namespace ombrel::sync::db
