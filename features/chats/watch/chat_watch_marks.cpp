/*
 * Holds the rules the watch and the page's rows share: how the mark is stored, which exports count
 * as new, and how they and their times are worded. Apart from reading and writing the mark file,
 * the functions keep no state. A caller picks the new exports against the old mark first and then
 * raises it with newestSeen.
 */
#include "features/chats/watch/chat_watch_marks.h"

#include <unicode/smpdtfmt.h>

#include <fstream>
#include <stdexcept>

#include "core_chats/src/readers/chat_regex.h"
#include "core_media/src/local_time.h"
#include "core_media/src/text_util.h"

namespace ombrel::chats {

std::optional<int64_t> readChatsMark(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  // No file and an unreadable number differ on purpose in the result: none leaves the watch off,
  // while 0 turns it on with every export of a later time being new.
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  text = media::trimText(text);
  if (text.empty() || text.size() > 19) return 0;
  int64_t value = 0;
  size_t i = text[0] == '-' ? 1 : 0;
  // A lone "-" has no digits and reads as 0.
  if (i == text.size()) return 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -value : value;
}

void writeChatsMark(const std::string& file, int64_t seen) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << seen;
  // Flushed before the test, because a buffered write may not fail until its bytes go out.
  out.flush();
  if (!out) throw std::runtime_error("the chats mark could not be written");
}

std::vector<FoundChatExport> newChatExports(const std::vector<FoundChatExport>& found, int64_t seen) {
  std::vector<FoundChatExport> fresh;
  for (const auto& f : found)
    if (f.modifiedMs > seen) fresh.push_back(f);
  return fresh;
}

int64_t newestSeen(const std::vector<FoundChatExport>& found, int64_t seen) {
  for (const auto& f : found)
    seen = std::max(seen, f.modifiedMs);
  return seen;
}

std::optional<std::string> chatAnnouncement(const std::vector<FoundChatExport>& fresh) {
  if (fresh.empty()) return std::nullopt;
  if (fresh.size() > 1) return std::to_string(fresh.size()) + " chat exports are in Downloads.";
  const auto& one = fresh.front();
  return std::string("A ") + (one.app == ChatApp::whatsapp ? "WhatsApp" : "Telegram") +
         " chat is in Downloads: " + one.title + ".";
}

std::string chatTimeLabel(int64_t ms, int64_t nowMs, const char* locale) {
  const auto then = media::localFieldsOf(ms), now = media::localFieldsOf(nowMs);
  // Both dates are taken as UTC midnights, so their distance is a whole number of days even across
  // a clock change. From 9 June 23:59 to 10 June 08:00 is one day, though about eight hours
  // passed.
  const int64_t days = (media::utcToEpochMs({now.year, now.month, now.day, 0, 0, 0, 0}) -
                        media::utcToEpochMs({then.year, then.month, then.day, 0, 0, 0, 0})) /
                       86'400'000;
  auto format = [&](const char16_t* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(icu::UnicodeString(pattern),
                                    locale ? icu::Locale(locale) : icu::Locale::getDefault(), status);
    icu::UnicodeString out;
    if (U_SUCCESS(status)) formatter.format(static_cast<UDate>(ms), out);
    return toUtf8(out);
  };
  // A time later than `nowMs` gives zero or fewer days and also lands here.
  if (days <= 0) return "today, " + format(u"HH:mm");
  if (days == 1) return "yesterday";
  return then.year == now.year ? format(u"d MMM") : format(u"d MMM y");
}

}  // namespace ombrel::chats
