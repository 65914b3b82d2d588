/*
 * Flattens the ticked chats into one plan and later writes the notes for each staged file from it.
 * The plan's album keys tie everything together: files, joins and album parents refer to albums by
 * key, while records are found by media path. Staging looks a file up by the source path used in
 * the plan, so both sides must spell paths identically. The remaining functions turn counts into
 * the label, bar position and result sentences.
 */
#include "features/chats/import/chat_import.h"

#include <algorithm>

#include "core_chats/src/readers/chat_regex.h"
#include "features/upload/pipeline/upload_source.h"

namespace ombrel::chats {

namespace {

// Puts a comma wherever the digits left are a multiple of three: 1234567 has 7 digits, so commas
// go before index 1 (6 left) and index 4 (3 left), giving 1,234,567.
std::string grouped(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// Finds the value by linear search or appends an empty one. The reference lasts only until the
// next append to the same list, which may move its elements.
template <typename V>
V& entry(Ordered<V>& list, const std::string& key) {
  for (auto& [k, v] : list)
    if (k == key) return v;
  list.push_back({key, V{}});
  return list.back().second;
}

}  // namespace

std::string chatAppName(ChatApp app) {
  return app == ChatApp::whatsapp ? "whatsapp" : "telegram";
}
std::string chatAppLabel(ChatApp app) {
  return app == ChatApp::whatsapp ? "WhatsApp" : "Telegram";
}

ChatImportPlan buildChatImportPlan(ChatApp app, const std::vector<ChatImportChoice>& choices) {
  ChatImportPlan plan;
  const std::string sourceKey = "chat:" + chatAppName(app);
  plan.albums.push_back({sourceKey, chatAppLabel(app), std::nullopt, "source"});
  for (const auto& choice : choices) {
    // With a thread id of whatsapp:family the key becomes chat:whatsapp:family, and a section
    // appends its group key to that.
    const std::string chatKey = "chat:" + choice.thread.id;
    plan.albums.push_back({chatKey, choice.name, sourceKey, "album"});
    std::map<std::string, std::string> albumOf;
    for (const auto& group : choice.split.groups) {
      const std::string groupKey = chatGroupKey(choice.split.kind, group);
      auto named = choice.names.find(groupKey);
      const std::string name =
          named != choice.names.end() ? named->second : groupLabel(choice.split.kind, group);
      const std::string key = chatKey + ":" + groupKey;
      plan.albums.push_back({key, name, chatKey, "album"});
      for (const auto& m : group)
        albumOf[m.path] = key;
    }
    std::optional<int64_t> previous;
    int64_t n = 0;
    for (const auto& m : choice.thread.media) {
      // Media sent in the same millisecond get offsets 0, 1, 2 so their order survives. The count
      // advances before the skips below, so unticked or matched items use up a step too, and it
      // relies on equal times being adjacent.
      n = previous && *previous == m.sentMs ? n + 1 : 0;
      previous = m.sentMs;
      auto album = albumOf.find(m.path);
      const std::string& key = album != albumOf.end() ? album->second : chatKey;
      if (auto match = choice.matches.find(m.path); match != choice.matches.end()) {
        auto& ids = entry(plan.joins, key);
        // Two media matching one library file join it to an album once, though it can still join
        // several albums.
        if (std::find(ids.begin(), ids.end(), match->second) == ids.end()) ids.push_back(match->second);
        if (m.caption) {
          std::string caption = trimUtf8(*m.caption);
          if (!caption.empty()) entry(plan.captions, match->second) = caption;
        }
        continue;
      }
      // Records span all choices, so a path that occurs twice keeps its first album and time, and
      // recordOrder lists it once.
      if (!choice.chosen.count(m.path) || plan.records.count(m.path)) continue;
      plan.files[key].push_back(m.path);
      plan.records[m.path] = {m.sentMs + n, choice.thread.title, m};
      plan.recordOrder.push_back(m.path);
    }
  }
  return plan;
}

std::string chatImportLabel(ChatApp app, const std::vector<ChatImportChoice>& choices) {
  if (choices.size() == 1) return chatAppLabel(app) + ": " + choices.front().name;
  return chatAppLabel(app) + ": " + std::to_string(choices.size()) + " chats";
}

void stageChatFile(ChatApp app, const std::map<std::string, ChatFileRecord>& records,
                   const std::map<std::string, media::SharedItem>& dates, const std::string& sourcePath,
                   const std::string& stagedPath) {
  auto record = records.find(sourcePath);
  if (record == records.end()) return;
  const ChatMedia& m = record->second.media;
  writeChatSidecar(
      StagedChat{chatAppName(app), record->second.chat, m.sentMs, m.from, m.caption, m.forwarded},
      stagedPath);
  if (auto own = dates.find(sourcePath); own != dates.end()) {
    const auto source = own->second.captureSource;
    const bool trusted = source == media::CaptureSource::exif || source == media::CaptureSource::video ||
                         source == media::CaptureSource::sidecar;
    // The check is one-sided: a date 23 hours after the message is kept, one 25 hours after is
    // replaced, and any earlier date is kept.
    if (trusted && m.sentMs + 86'400'000 >= own->second.captureMs) return;
  }
  StagedCapture capture;
  capture.ms = record->second.captureMs;
  if (m.offsetMinutes) capture.tz = *m.offsetMinutes;
  capture.source = media::CaptureSource::message;
  writeCaptureSidecar(capture, stagedPath);
}

double chatImportProgress(int64_t done, int64_t total) {
  // An empty total counts as finished, which also avoids dividing by zero.
  if (total == 0) return 1.0;
  return 0.5 + double(done) / double(total) / 2;
}

std::string mediaCountText(int64_t n) {
  return n == 1 ? "1 photo or video" : grouped(n) + " photos and videos";
}

std::string chatImportResultText(int64_t queued, int64_t joined) {
  if (queued == 0 && joined == 0) return "Nothing could be added.";
  const std::string joinedText = joined == 1
                                     ? "1 photo you had already is in the album now."
                                     : grouped(joined) + " photos you had already are in the album now.";
  if (queued == 0) return joinedText;
  const std::string queuedText = mediaCountText(queued) + " on the way. They upload in the background.";
  return joined < 1 ? queuedText : queuedText + " " + joinedText;
}

}  // namespace ombrel::chats
