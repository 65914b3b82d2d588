#include "core_chats/src/readers/telegram_export.h"

#include <cmath>
#include <limits>

#include "core_base/src/clock.h"
#include "core_base/src/json_depth.h"
#include "core_base/src/utf16.h"
#include "core_chats/src/archive/export_archive.h"
#include "core_chats/src/readers/chat_regex.h"
#include "core_media/src/local_time.h"

namespace ombrel::chats {

namespace {

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

const std::string* textMember(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::optional<int64_t> parseDecimal(const std::string& text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    if (value > (std::numeric_limits<int64_t>::max() - 9) / 10) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -value : value;
}

// "2021-06-01T10:00:00" (a space for the "T", seconds and their fraction optional) read as UTC.
std::optional<int64_t> parseWallClock(const std::string& text) {
  auto digits = [&](size_t at, size_t count) -> int {
    if (at + count > text.size()) return -1;
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2),
      minute = digits(14, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || text.size() < 16 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != ' ') || text[13] != ':')
    return std::nullopt;
  int second = 0, millisecond = 0;
  size_t at = 16;
  if (at < text.size()) {
    if (text[at] != ':') return std::nullopt;
    second = digits(at + 1, 2);
    if (second < 0 || second > 59) return std::nullopt;
    at += 3;
    if (at < text.size()) {
      if (text[at] != '.' || at + 1 >= text.size()) return std::nullopt;
      int scale = 100;
      for (size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        millisecond += (text[i] - '0') * scale;
        scale /= 10;
      }
    }
  }
  return media::utcToEpochMs({year, month, day, hour, minute, second, millisecond});
}

}  // namespace

std::pair<std::optional<std::string>, ChatMediaKind> telegramMedia(const Json& message) {
  if (const std::string* photo = textMember(message, "photo")) return {*photo, ChatMediaKind::photo};
  const std::string* file = textMember(message, "file");
  if (!file) return {std::nullopt, ChatMediaKind::other};
  const std::string* mediaType = textMember(message, "media_type");
  const std::string* mimeType = textMember(message, "mime_type");
  std::string mime = mimeType ? lowerUtf8(*mimeType) : "";
  std::string type = mediaType ? *mediaType : "";
  ChatMediaKind kind = ChatMediaKind::other;
  if (type == "video_file" || type == "video_message")
    kind = ChatMediaKind::video;
  else if (type == "animation")
    kind = ChatMediaKind::gif;
  else if (type == "sticker")
    kind = ChatMediaKind::sticker;
  else if (type == "voice_message" || type == "audio_file")
    kind = ChatMediaKind::other;
  else if (mime == "image/gif")
    kind = ChatMediaKind::gif;
  else if (mime.starts_with("image/"))
    kind = ChatMediaKind::photo;
  else if (mime.starts_with("video/"))
    kind = ChatMediaKind::video;
  return {*file, kind};
}

std::optional<std::pair<int64_t, std::optional<int>>> telegramTime(const Json& message, int64_t nowMs) {
  std::optional<int64_t> seconds;
  if (const Json* unix = member(message, "date_unixtime")) {
    if (unix->is_number_integer())
      seconds =
          unix->is_number_unsigned() && unix->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())
              ? std::nullopt
              : std::optional<int64_t>(unix->get<int64_t>());
    else if (unix->is_string())
      seconds = parseDecimal(unix->get<std::string>());
  }
  std::optional<int64_t> wall;
  if (const std::string* date = textMember(message, "date")) wall = parseWallClock(*date);
  auto plausible = [&](int64_t ms) { return plausibleTime(ms, nowMs); };
  if (seconds) {
    if (*seconds > std::numeric_limits<int64_t>::max() / 1000 ||
        *seconds < std::numeric_limits<int64_t>::min() / 1000)
      return std::nullopt;
    int64_t ms = *seconds * 1000;
    if (!plausible(ms)) return std::nullopt;
    std::optional<int> offset;
    if (wall) {
      double minutes = std::round(double(*wall - ms) / 60000.0);
      if (std::fabs(minutes) <= 840) offset = static_cast<int>(minutes);
    }
    return std::make_pair(ms, offset);
  }
  if (wall && plausible(*wall)) return std::make_pair(*wall, std::optional<int>());
  return std::nullopt;
}

std::optional<std::string> telegramText(const Json& value) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_array()) {
    for (const auto& piece : value) {
      if (piece.is_string())
        text += piece.get<std::string>();
      else if (const std::string* inner = textMember(piece, "text"))
        text += *inner;
    }
  } else {
    return std::nullopt;
  }
  text = trimUtf8(text);
  if (text.empty()) return std::nullopt;
  return text;
}

std::string clipTitle(const std::string& name) {
  if (utf16Length(name) <= 200) return name;
  return codePointPrefix(name, 200);
}

ChatThread readTelegramChat(const Json& chat, const std::set<std::string>& paths, const std::string& folder,
                            const std::optional<std::string>& fallbackTitle, int64_t nowMs) {
  ChatThread thread;
  thread.app = ChatApp::telegram;
  const std::string* name = textMember(chat, "name");
  const std::string* type = textMember(chat, "type");
  std::string trimmedName = name ? trimUtf8(*name) : "";
  if (!trimmedName.empty())
    thread.title = clipTitle(trimmedName);
  else if (type && *type == "saved_messages")
    thread.title = "Saved Messages";
  else if (fallbackTitle)
    thread.title = *fallbackTitle;
  else
    thread.title = "Telegram chat";

  if (const Json* messages = member(chat, "messages"); messages && messages->is_array()) {
    for (const auto& message : *messages) {
      if (!message.is_object()) continue;
      const std::string* kind = textMember(message, "type");
      if (!kind || *kind != "message") continue;
      auto time = telegramTime(message, nowMs);
      if (!time) continue;
      std::optional<std::string> from;
      if (const std::string* f = textMember(message, "from"); f && !f->empty()) from = *f;
      const Json* forwardedFrom = member(message, "forwarded_from");
      const bool forwarded = forwardedFrom && !forwardedFrom->is_null();
      const Json* textValue = member(message, "text");
      auto [mediaPath, mediaKind] = telegramMedia(message);
      if (!mediaPath) {
        auto text = textValue ? telegramText(*textValue) : std::nullopt;
        if (!text || forwarded) continue;
        thread.texts.push_back({time->first, from, *text});
        continue;
      }
      std::optional<std::string> clean;
      if (!mediaPath->starts_with("("))
        clean = cleanEntryPath(folder.empty() ? *mediaPath : folder + "/" + *mediaPath);
      if (clean && paths.count(*clean)) {
        ChatMedia item;
        item.path = *clean;
        item.kind = mediaKind;
        item.sentMs = time->first;
        item.offsetMinutes = time->second;
        item.index = static_cast<int>(thread.media.size());
        item.from = from;
        item.caption = textValue ? telegramText(*textValue) : std::nullopt;
        item.forwarded = forwarded;
        thread.media.push_back(std::move(item));
      } else if (mediaKind == ChatMediaKind::photo || mediaKind == ChatMediaKind::video) {
        ++thread.missing;
      }
    }
  }
  const Json* id = member(chat, "id");
  if (id && id->is_number_integer())
    thread.id = "telegram:" + id->dump();
  else if (id && id->is_string())
    thread.id = "telegram:" + id->get<std::string>();
  else
    thread.id = "telegram:" + lowerUtf8(thread.title);
  return thread;
}

std::vector<ChatThread> readTelegramExport(const std::string& folder, const std::set<std::string>& paths,
                                           const std::string& fallbackTitle, const std::string& text,
                                           std::optional<int64_t> nowMs) {
  // Nesting past the limit is refused before a parser follows it. The parser's own depth callback is not
  // used: it scans a container's members at every member's end, quadratic over a long message list.
  if (jsonNestsDeeperThan(text, kMaxExportJsonDepth))
    throw ChatExportProblem("The result.json of this export does not read as JSON.");
  auto json = parseJson(text);
  if (!json) throw ChatExportProblem("The result.json of this export does not read as JSON.");
  if (!json->is_object()) throw ChatExportProblem("This result.json is not a Telegram export.");
  std::vector<const Json*> chats;
  if (const Json* messages = member(*json, "messages"); messages && messages->is_array()) {
    chats.push_back(&*json);
  } else {
    for (const char* key : {"chats", "left_chats"}) {
      const Json* group = member(*json, key);
      if (!group || !group->is_object()) continue;
      const Json* list = member(*group, "list");
      if (!list || !list->is_array()) continue;
      for (const auto& item : *list) {
        if (!item.is_object()) throw ChatFormatError("a chat of the export is not an object");
        chats.push_back(&item);
      }
    }
  }
  if (chats.empty())
    throw ChatExportProblem("This export has no chats in it. Export again with the chat history ticked.");
  const int64_t now = nowMs.value_or(SystemClock::instance().nowMs());
  std::vector<ChatThread> threads;
  for (const Json* chat : chats)
    threads.push_back(
        readTelegramChat(*chat, paths, folder,
                         chats.size() == 1 ? std::optional<std::string>(fallbackTitle) : std::nullopt, now));
  return threads;
}

}  // namespace ombrel::chats
