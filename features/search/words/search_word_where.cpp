/*
 * Turns one search word into a parenthesised SQL condition of OR-ed terms and the values it binds.
 * The word is first expanded into its distinct spellings as LIKE patterns, and each column is then
 * tested against all of them. SQL text and values grow side by side, so terms must be built in the
 * order they appear in the result.
 */
#include "features/search/words/search_word_where.h"

#include "core_sync/src/db/text_queries.h"
#include "features/search/words/latin_fold.h"
#include "features/search/words/like_pattern.h"

namespace ombrel {

namespace {

using sync::db::DbValue;

// Needs at least one part: an empty list would give "()", which is no condition.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out = "(";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out + ")";
}

}  // namespace

std::string searchWordWhere(const std::string& word, std::vector<DbValue>& variables, bool includeText,
                            const std::vector<sync::db::PlaceBox>& places) {
  std::vector<std::string> patterns;
  // A word without accented letters has three equal forms and keeps one pattern; "café" keeps two,
  // composed and decomposed.
  for (const std::string& form : {word, composeLatin(word), decomposeLatin(word)}) {
    std::string pattern = escapeLikePattern(form);
    bool seen = false;
    for (const auto& earlier : patterns)
      seen = seen || earlier == pattern;
    if (!seen) patterns.push_back(std::move(pattern));
  }
  // Appends one value per placeholder as a side effect, so calling it without using the returned
  // text would shift the later bindings.
  auto match = [&](const std::string& column) {
    std::vector<std::string> tests;
    for (const auto& pattern : patterns) {
      variables.emplace_back(pattern);
      tests.push_back(column + " LIKE ? ESCAPE '\\'");
    }
    return joined(tests, " OR ");
  };
  auto metaField = [](const char* path) {
    // A missing field gives NULL; COALESCE turns it into an empty string, so the test is false and
    // not NULL.
    return std::string("COALESCE(json_extract(f.meta_json, '") + path + "'), '')";
  };

  std::vector<std::string> terms;
  terms.push_back(match("f.file_name"));
  for (const char* path : {"$.caption", "$.cameraMake", "$.cameraModel", "$.ext.chat.app", "$.ext.chat.chat",
                           "$.ext.chat.from", "$.ext.chat.caption"})
    terms.push_back(match(metaField(path)));
  // Only text entries are tags; a number in the list is not.
  terms.push_back("EXISTS (SELECT 1 FROM json_each(f.meta_json, '$.tags') t WHERE t.type = 'text' AND " +
                  match("t.value") + ")");
  terms.push_back(
      "EXISTS (SELECT 1 FROM file_collections fc JOIN collections c ON c.id = fc.collection_id WHERE "
      "fc.file_id = f.id AND fc.removed = 0 AND c.deleted_hlc IS NULL AND " +
      match("c.name") + ")");
  for (const auto& box : places)
    terms.push_back(sync::db::boundsClause(box, variables));
  if (includeText) {
    // The text query can be absent, as for a one-character word; then neither a term nor a value
    // is added.
    if (auto query = sync::db::textSearchFileIds(word)) {
      terms.push_back("f.id IN (" + query->sql + ")");
      for (auto& value : query->args)
        variables.emplace_back(std::move(value));
    }
  }
  return joined(terms, " OR ");
}

}  // namespace ombrel
