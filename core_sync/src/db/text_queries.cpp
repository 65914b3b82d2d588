/*
 * Turns a search term into a full-text statement with its arguments, and reads and writes the
 * ml_text rows such statements search. The route depends on the number of code points: three or
 * more become one quoted phrase, exactly two become a phrase list with a GLOB check and an
 * equality lookup, and anything shorter gives no query. The arguments must keep the order of the
 * question marks in the chosen statement. The text functions work through the shipped flag:
 * unshippedTexts hands out a batch, and markTextsShipped takes it out of the next one.
 */
#include "core_sync/src/db/text_queries.h"

#include <initializer_list>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core_sync/src/db/queries.h"

namespace ombrel::sync::db {
namespace {

// The term split into code points, each as UTF-8 (invalid sequences become U+FFFD).
std::vector<icu::UnicodeString> codePoints(const std::string& text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  std::vector<icu::UnicodeString> out;
  for (int32_t i = 0; i < unicode.length();) {
    // A character beyond the 16-bit range takes two UTF-16 units, so the step can be 2; moving by
    // single units would split it and count it twice.
    int32_t next = unicode.moveIndex32(i, 1);
    out.emplace_back(unicode, i, next - i);
    i = next;
  }
  return out;
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Appends the pieces in order (plain appends keep GCC's overlap warnings quiet at high optimisation).
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (auto piece : pieces)
    out.append(piece);
  return out;
}

// Inside a quoted full-text phrase a quotation mark is written twice, so a"b becomes a""b. The
// callers add the outer quotes.
std::string doubledQuotes(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out;
}

icu::UnicodeString lowerOf(const icu::UnicodeString& c) {
  icu::UnicodeString copy(c);
  return copy.toLower(icu::Locale::getRoot());
}
icu::UnicodeString upperOf(const icu::UnicodeString& c) {
  icu::UnicodeString copy(c);
  return copy.toUpper(icu::Locale::getRoot());
}

std::string globFragment(const icu::UnicodeString& c) {
  std::string typed = utf8(c);
  if (typed == "*" || typed == "?" || typed == "[") return joined({"[", typed, "]"});
  // SQLite's built-in lower() leaves characters beyond ASCII alone, so the body may hold either
  // case: é becomes a class of é and É. A character with a longer case form, such as ß with the
  // capital SS, is matched only as typed.
  if (c.charAt(0) >= 128) {
    icu::UnicodeString lower = lowerOf(c);
    icu::UnicodeString upper = upperOf(c);
    if (lower == upper) return utf8(lower);
    if (lower.length() == 1 && upper.length() == 1) return joined({"[", utf8(lower), utf8(upper), "]"});
    return typed;
  }
  // ASCII: SQLite's lower() folds these the same way.
  std::string out = typed;
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// The full-text hits lead and each finds its row by rowid, in the hits' own ascending order: an IN list
// of them would first be gathered into a temporary table and probed from there.
constexpr const char* kPhraseSql =
    "SELECT t.file_id FROM ml_text_fts CROSS JOIN ml_text t ON t.rowid = ml_text_fts.rowid WHERE ml_text_fts "
    "MATCH ?";
// A body equal to one of the term's case forms has exactly two characters: saying so lets the index of
// such bodies answer instead of a read of every text.
constexpr const char* kShortTermSql =
    "SELECT t.file_id FROM ml_text_fts CROSS JOIN ml_text t ON t.rowid = ml_text_fts.rowid WHERE ml_text_fts "
    "MATCH ? AND (lower(t.body) || ' ') GLOB ? UNION SELECT t.file_id FROM ml_text t "
    "WHERE length(t.body) = 2 AND t.body IN (?, ?, ?, ?)";
// Every row id in the full-text table is a text's (the triggers keep them in step), so the bare match
// gives the same texts as its join.
constexpr const char* kPhraseRowidSql = "SELECT rowid FROM ml_text_fts WHERE ml_text_fts MATCH ?";
// The GLOB test needs the body, so unlike the phrase form this one keeps the join. UNION lists a
// row once even when both halves find it.
constexpr const char* kShortTermRowidSql =
    "SELECT t.rowid FROM ml_text_fts CROSS JOIN ml_text t ON t.rowid = ml_text_fts.rowid WHERE ml_text_fts "
    "MATCH ? AND (lower(t.body) || ' ') GLOB ? UNION SELECT t.rowid FROM ml_text t "
    "WHERE length(t.body) = 2 AND t.body IN (?, ?, ?, ?)";

std::optional<TermQuery> termQuery(const std::string& term, const char* phraseSql, const char* shortTermSql) {
  // The full-text parser stops at a NUL and fails on the open quote; recognised text never holds one.
  if (term.find('\0') != std::string::npos) return std::nullopt;
  // A term of one character or none is declined by both helpers. The phrase statement binds one
  // value, the short one six.
  if (auto phrase = ftsQuote(term)) return TermQuery{phraseSql, {*phrase}};
  if (auto shortTerm = ftsMatchQuery(term)) return TermQuery{shortTermSql, *shortTerm};
  return std::nullopt;
}

}  // namespace

// The hyphen has to stay last: gapClass copies this order, and a hyphen between two characters of
// a GLOB class would mean a range.
const std::vector<std::string>& gapChars() {
  static const std::vector<std::string> chars{
      " ",      "\n",     "\r",     "\t",     ".",      ",",      ";",      ":",      "!",      "?",
      "(",      ")",      "[",      "]",      "{",      "}",      "\"",     "'",      "/",      "\\",
      "+",      "*",      "=",      "<",      ">",      "|",      "&",      "#",      "%",      "@",
      "_",      "~",      "\u20AC", "$",      "\u00A3", "\u00A7", "\u00B0", "\u201E", "\u201C", "\u201D",
      "\u2018", "\u2019", "\u00AB", "\u00BB", "\u2013", "\u2014", "\u00B7", "\u2022", "-"};
  return chars;
}

const std::string& gapClass() {
  static const std::string value = [] {
    // A closing bracket is literal in a GLOB class only in first place, so it is written up front
    // and skipped in the loop.
    std::string out = "[]";
    for (const auto& c : gapChars())
      if (c != "]") out += c;
    out += "]";
    return out;
  }();
  return value;
}

std::optional<std::string> ftsQuote(const std::string& term) {
  if (codePoints(term).size() <= 2) return std::nullopt;
  return joined({"\"", doubledQuotes(term), "\""});
}

std::vector<std::string> cases(const std::string& character) {
  icu::UnicodeString c = icu::UnicodeString::fromUTF8(character);
  std::vector<std::string> out{character};
  auto add = [&](const icu::UnicodeString& form) {
    // Forms that grow are dropped: the capital of ß is SS, two characters, so ß yields only
    // itself.
    if (form.countChar32() != 1) return;
    std::string text = utf8(form);
    for (const auto& present : out)
      if (present == text) return;
    out.push_back(text);
  };
  add(lowerOf(c));
  add(upperOf(c));
  return out;
}

std::optional<std::vector<std::string>> ftsMatchQuery(const std::string& term) {
  auto chars = codePoints(term);
  if (chars.size() != 2) return std::nullopt;
  std::string match;
  auto addPhrase = [&](const std::string& phrase) {
    if (!match.empty()) match += " OR ";
    match += phrase;
  };
  for (const auto& g : gapChars())
    addPhrase(joined({"\"", doubledQuotes(joined({g, term})), "\""}));
  // The caret ties a phrase to the start of the text, where no gap can come before the term. With
  // 49 gap characters the expression holds 98 phrases.
  for (const auto& g : gapChars())
    addPhrase(joined({"^\"", doubledQuotes(joined({term, g})), "\""}));
  // A phrase with the gap in front says nothing about what follows the term, so the GLOB asks for
  // a gap behind it. The statement appends a space to the body, which lets a term at the very end
  // of a text pass.
  std::string glob = joined({"*", globFragment(chars[0]), globFragment(chars[1]), gapClass(), "*"});
  std::vector<std::string> variants;
  // The term go gives go, gO, Go and GO. A character with a separate titlecase form can have three
  // cases, hence the cap at four.
  for (const auto& x : cases(utf8(chars[0])))
    for (const auto& y : cases(utf8(chars[1])))
      if (variants.size() < 4) variants.push_back(joined({x, y}));
  // The statement has four places to fill, so the term 12, which has one form, is repeated four
  // times. The list is not empty here because cases returns at least the typed character.
  while (variants.size() < 4)
    variants.push_back(variants.back());
  std::vector<std::string> result{match, glob};
  result.insert(result.end(), variants.begin(), variants.end());
  return result;
}

std::optional<TermQuery> textSearchFileIds(const std::string& term) {
  return termQuery(term, kPhraseSql, kShortTermSql);
}

std::optional<TermQuery> textSearchRowids(const std::string& term) {
  return termQuery(term, kPhraseRowidSql, kShortTermRowidSql);
}

// These texts are stored with shipped set to 1, so unshippedTexts does not hand them out. On a
// uniqueness conflict the row already there stays.
void storeShardTexts(LibraryDb& db, const std::vector<ShardText>& entries) {
  if (entries.empty()) return;
  db.call([&](DbContext& context) {
    context.transaction([&] {
      for (const auto& entry : entries)
        context.execute("INSERT OR IGNORE INTO ml_text (file_id, version, body, shipped) VALUES (?, 1, ?, 1)",
                        {DbValue(entry.fileId), DbValue(entry.body)});
    });
  });
}

// Returns at most 1000 texts in no promised order. Without markTextsShipped between two calls the
// same rows can come back.
std::vector<ShardText> unshippedTexts(LibraryDb& db) {
  return db.call([&](DbContext& context) {
    std::vector<ShardText> texts;
    for (const auto& row : context.select("SELECT body, file_id FROM ml_text WHERE version = 1 AND shipped = "
                                          "0 AND body IS NOT NULL LIMIT 1000"))
      texts.push_back({convertText(row["body"]), convertText(row["file_id"])});
    return texts;
  });
}

void markTextsShipped(LibraryDb& db, const std::vector<std::string>& fileIds) {
  if (fileIds.empty()) return;
  db.call([&](DbContext& context) {
    context.transaction([&] {
      for (const auto& chunk : chunksOf(fileIds)) {
        std::vector<DbValue> args(chunk.begin(), chunk.end());
        context.execute("UPDATE ml_text SET shipped = 1 WHERE version = 1 AND file_id IN (" +
                            placeholders(chunk.size()) + ")",
                        args);
      }
    });
  });
}

std::optional<std::string> textOfFile(LibraryDb& db, const std::string& fileId) {
  return db.call([&](DbContext& context) -> std::optional<std::string> {
    for (const auto& row : context.select("SELECT body FROM ml_text WHERE file_id = ? AND body IS NOT NULL",
                                          {DbValue(fileId)})) {
      std::string body = convertText(row["body"]);
      // An empty body is passed over and the next row tried, so a result that is present is never
      // an empty string.
      if (!body.empty()) return body;
    }
    return std::nullopt;
  });
}

}  // namespace ombrel::sync::db
