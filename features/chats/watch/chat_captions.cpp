/*
 * Copies the captions that came with chat messages into the caption field of library files. A
 * query picks candidate files from the database, and each one then goes through applyChatCaption,
 * which hands the caller's writer a change to apply. The query narrows the work, but the change
 * itself decides again on the metadata it is given.
 */
#include "features/chats/watch/chat_captions.h"

#include <vector>

#include "core_base/src/log.h"
#include "core_chats/src/readers/chat_model.h"
#include "core_media/src/metadata_patch.h"
#include "core_media/src/text_util.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/table.h"

namespace ombrel::chats {

bool applyChatCaption(const CaptionWriter& writer, const std::string& fileId, const std::string& text) {
  const std::string caption = clipCaption(media::trimText(text));
  if (caption.empty()) return false;
  // The file's own caption is checked inside the change, not before it, so one typed after the
  // query ran is kept. A caption of blanks counts as none and is replaced.
  return writer(fileId, [caption](const Json& metadata) -> std::optional<Json> {
    auto own = metadata.find("caption");
    if (own != metadata.end() && own->is_string() && !media::trimText(own->get<std::string>()).empty())
      return std::nullopt;
    return media::captionPatch(caption);
  });
}

int fillChatCaptions(sync::db::LibraryDb& db, const CaptionWriter& writer) {
  using sync::db::DbValue;
  // The rows are gathered first and the writer is called after db.call has returned. Equal
  // `meta_hlc` and `created_hlc` mark a file whose metadata is unchanged since it was created.
  auto rows = db.call([](sync::db::DbContext& context) {
    std::vector<std::pair<DbValue, DbValue>> found;
    for (const auto& row : context.select(
             "SELECT \"id\", json_extract(\"meta_json\", '$.ext.chat.caption') AS \"text\" FROM \"files\" "
             "WHERE \"deleted_hlc\" IS NULL AND \"meta_json\" IS NOT NULL AND \"created_hlc\" != '' "
             "AND \"meta_hlc\" = \"created_hlc\" AND instr(\"meta_json\", '\"chat\"') > 0 "
             "AND coalesce(json_extract(\"meta_json\", '$.caption'), '') = '' "
             "AND coalesce(json_extract(\"meta_json\", '$.ext.chat.caption'), '') != '' "
             "LIMIT ?",
             {DbValue(int64_t{kChatCaptionsPerRun})}))
      found.push_back({row["id"], row["text"]});
    return found;
  });
  int written = 0;
  for (const auto& [id, text] : rows) {
    // A JSON caption may be a number or an object; such a row is passed over.
    if (!std::holds_alternative<std::string>(id) || !std::holds_alternative<std::string>(text)) continue;
    try {
      if (applyChatCaption(writer, std::get<std::string>(id), std::get<std::string>(text))) ++written;
    } catch (const std::exception& e) {
      logMessage(LogLevel::warning, "chats",
                 std::string("a caption from a chat could not be written: ") + e.what());
    }
  }
  if (written > 0)
    logMessage(LogLevel::info, "chats", std::to_string(written) + " captions taken from chats");
  return written;
}

}  // namespace ombrel::chats
