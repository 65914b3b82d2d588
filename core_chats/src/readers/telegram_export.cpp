/*
 * Reads a Telegram result.json into chat threads without building a JSON document.
 * readTelegramExport checks the text, then the parser drives TelegramExportSax: key() notes which
 * member comes next, take() files its value, and close() ends a container, turning a finished
 * message into a media item, a text or a count of missing media. Containers of no interest are
 * skipped by counting depth. finishChat settles titles and ids after the parse, because members
 * may come in any order. Problems with the layout are recorded during the parse and thrown after
 * it.
 */
#include "core_chats/src/readers/telegram_export.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "core_base/src/clock.h"
#include "core_base/src/json_depth.h"
#include "core_base/src/utf16.h"
#include "core_chats/src/archive/export_archive.h"
#include "core_chats/src/readers/chat_regex.h"
#include "core_media/src/local_time.h"

namespace ombrel::chats {

namespace {

// Whole numbers with an optional minus sign only; "", "-", "+5" and "1.5" give nothing.
std::optional<int64_t> parseDecimal(const std::string& text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // Leaves room for one more digit of up to 9. The length limit alone is not enough, as 19 nines
    // exceed 64 bits.
    if (value > (std::numeric_limits<int64_t>::max() - 9) / 10) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -value : value;
}

// "2021-06-01T10:00:00" (a space for the "T", seconds and their fraction optional) read as UTC.
std::optional<int64_t> parseWallClock(const std::string& text) {
  // Gives -1 when the text runs out or holds a non-digit, so a short or odd text fails the range
  // checks below instead of being read out of bounds.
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
  // The size test stands before the single-character tests, which index the text directly.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || text.size() < 16 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != ' ') || text[13] != ':')
    return std::nullopt;
  int second = 0, millisecond = 0;
  // The 16 characters of "2021-06-01T10:00" are complete by themselves. Whatever follows must be
  // seconds and then a fraction; a trailing "Z" makes the whole text unreadable.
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
        // The digits weigh 100, 10, 1 and then 0, so ".25" gives 250 ms and ".1239" gives 123.
        millisecond += (text[i] - '0') * scale;
        scale /= 10;
      }
    }
  }
  return media::utcToEpochMs({year, month, day, hour, minute, second, millisecond});
}

// The members of a message the reader looks at, each as its last occurrence left it (a later duplicate
// replaces an earlier one); any other member is read past without being kept.
struct TelegramMessageFields {
  std::optional<std::string> type, date, from, photo, file, mediaType, mimeType;
  // Nothing when missing, mistyped or beyond 64 bits.
  std::optional<int64_t> unixSeconds;
  // Set by any "forwarded_from" that is not null, even an empty text.
  bool forwarded = false;
  // The text, or the pieces of a text list joined; nothing when missing or of another type.
  std::optional<std::string> text;
};

// A photo wins over a file, and neither means a plain text message. The media type outranks the
// MIME type: an "animation" with "video/mp4" is a gif, not a video. The MIME type decides only
// when the media type is missing or not one of those listed.
std::pair<std::optional<std::string>, ChatMediaKind> mediaOf(const TelegramMessageFields& message) {
  if (message.photo) return {*message.photo, ChatMediaKind::photo};
  if (!message.file) return {std::nullopt, ChatMediaKind::other};
  std::string mime = message.mimeType ? lowerUtf8(*message.mimeType) : "";
  const std::string_view type = message.mediaType ? std::string_view(*message.mediaType) : std::string_view();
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
  return {*message.file, kind};
}

// The message's instant and, when its wall clock says, the offset of the sender's clock.
std::optional<std::pair<int64_t, std::optional<int>>> timeOf(const TelegramMessageFields& message,
                                                             int64_t nowMs) {
  // The Unix time is the instant when there is one; the wall clock then serves only to find the
  // offset.
  std::optional<int64_t> wall;
  if (message.date) wall = parseWallClock(*message.date);
  auto plausible = [&](int64_t ms) { return plausibleTime(ms, nowMs); };
  if (const auto& seconds = message.unixSeconds) {
    // Keeps the multiplication by 1000 from overflowing.
    if (*seconds > std::numeric_limits<int64_t>::max() / 1000 ||
        *seconds < std::numeric_limits<int64_t>::min() / 1000)
      return std::nullopt;
    int64_t ms = *seconds * 1000;
    // An implausible Unix time drops the message; the wall clock does not stand in for it.
    if (!plausible(ms)) return std::nullopt;
    std::optional<int> offset;
    if (wall) {
      // A wall clock of 12:00 for an instant of 10:00 UTC gives 120 minutes. Rounding takes up
      // stray seconds, and a difference beyond 14 hours is not believed, which leaves the offset
      // open but keeps the instant.
      double minutes = std::round(double(*wall - ms) / 60000.0);
      if (std::fabs(minutes) <= 840) offset = static_cast<int>(minutes);
    }
    return std::make_pair(ms, offset);
  }
  // Without a Unix time the wall clock is used as if it were UTC, and no offset is claimed.
  if (wall && plausible(*wall)) return std::make_pair(*wall, std::optional<int>());
  return std::nullopt;
}

std::optional<std::string> trimmedText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed = trimUtf8(*text);
  // Blank text counts as none, so a stored caption or text is never empty.
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// A chat as read so far: its messages go straight into the thread; its title and id wait for the end,
// when it is known whether the export holds one chat or several.
struct TelegramChatFields {
  std::optional<std::string> name, type;
  // The id in its text form.
  std::optional<std::string> id;
  // False when "messages" is missing or no list. For the top level this tells a single chat from a
  // full export.
  bool messagesAreList = false;
  ChatThread thread;
};

// "chats" or "left_chats" of a full export.
struct TelegramChatList {
  bool listIsList = false;
  // Noted here and thrown by readTelegramExport, once it is known that the lists are used at all.
  bool holdsNonObject = false;
  std::vector<TelegramChatFields> chats;
};

// Reads result.json as the parser walks it, keeping only what the threads need: a document of a large
// export holds every member of every message, several times the text's size.
class TelegramExportSax : public nlohmann::json_sax<Json> {
 public:
  // Keeps references to the paths and the folder, so both must outlive the reader.
  TelegramExportSax(const std::set<std::string>& paths, const std::string& folder, int64_t nowMs)
      : paths_(paths), folder_(folder), nowMs_(nowMs) {}

  bool topIsObject() const { return topIsObject_; }
  TelegramChatFields& top() { return top_; }
  TelegramChatList& group(bool left) { return left ? left_ : chats_; }

  bool null() override { return scalar(Kind::null); }
  bool boolean(bool) override { return scalar(Kind::other); }
  // Each value callback parks its value in a field and passes on only the kind; take() then reads
  // the field that belongs to that kind.
  bool number_integer(number_integer_t value) override {
    integer_ = value;
    return scalar(Kind::integer);
  }
  // The parser reports whole numbers without a minus sign here and negative ones as
  // number_integer, so both must be handled wherever a number counts.
  bool number_unsigned(number_unsigned_t value) override {
    unsigned_ = value;
    return scalar(Kind::unsignedInteger);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::other); }
  bool string(string_t& value) override {
    // The string belongs to the parser and is valid only during this call; textOr may move its
    // content out.
    text_ = &value;
    return scalar(Kind::text);
  }
  bool binary(binary_t&) override { return scalar(Kind::other); }
  bool start_object(std::size_t) override { return open(Kind::object); }
  bool start_array(std::size_t) override { return open(Kind::list); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    // Nothing is noted inside a skipped container. Outside one, a key implies an open object, so
    // the stack is not empty.
    if (skipped_ == 0) slot_ = slotOf(stack_.back(), name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // Ends the parse, and sax_parse then returns false.
    return false;
  }

 private:
  enum class Kind : uint8_t { null, integer, unsignedInteger, text, object, list, other };
  // What the container being read is.
  enum class In : uint8_t { none, top, chat, group, chatList, messages, message, textList, textPiece };
  // Which member the next value is.
  enum class Slot : uint8_t {
    none,
    name,
    chatType,
    id,
    messages,
    chats,
    leftChats,
    list,
    // A member of the message kept as text: `field_` says which.
    messageText,
    unixTime,
    forwardedFrom,
    text,
    pieceText,
  };

  // The same name means different things by place: "text" is a message's text in a message and a
  // fragment in a text piece, and "type" belongs to a chat or to a message.
  Slot slotOf(In in, std::string_view name) {
    switch (in) {
      case In::top:
        if (name == "chats") return Slot::chats;
        if (name == "left_chats") return Slot::leftChats;
        // A single-chat export has the chat's members at the top level, so the top is read as a
        // chat as well.
        [[fallthrough]];
      case In::chat:
        if (name == "messages") return Slot::messages;
        if (name == "name") return Slot::name;
        if (name == "type") return Slot::chatType;
        if (name == "id") return Slot::id;
        return Slot::none;
      case In::group:
        return name == "list" ? Slot::list : Slot::none;
      case In::message: {
        if (name == "date_unixtime") return Slot::unixTime;
        if (name == "forwarded_from") return Slot::forwardedFrom;
        if (name == "text") return Slot::text;
        using Field = std::optional<std::string> TelegramMessageFields::*;
        static const std::pair<std::string_view, Field> fields[] = {
            {"type", &TelegramMessageFields::type},
            {"date", &TelegramMessageFields::date},
            {"from", &TelegramMessageFields::from},
            {"photo", &TelegramMessageFields::photo},
            {"file", &TelegramMessageFields::file},
            {"media_type", &TelegramMessageFields::mediaType},
            {"mime_type", &TelegramMessageFields::mimeType},
        };
        for (const auto& [key, field] : fields)
          if (name == key) {
            // Set together with Slot::messageText, the only slot for which take() reads it.
            field_ = field;
            return Slot::messageText;
          }
        return Slot::none;
      }
      case In::textPiece:
        return name == "text" ? Slot::pieceText : Slot::none;
      default:
        return Slot::none;
    }
  }

  bool scalar(Kind kind) {
    if (skipped_ == 0) take(kind);
    return true;
  }
  bool open(Kind kind) {
    if (skipped_ > 0) {
      // Counts the nesting inside a skipped container: an unwanted {"a": [{}]} goes to 1, 2 and 3,
      // and the closings bring it back to 0, where reading resumes.
      ++skipped_;
      return true;
    }
    // take() runs before the push, so it still sees the parent on top of the stack.
    In in = take(kind);
    if (in == In::none)
      skipped_ = 1;
    else
      stack_.push_back(in);
    return true;
  }
  bool close() {
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    const In in = stack_.back();
    stack_.pop_back();
    // A message is judged only at its end, when all its members are known. A piece is likewise
    // added at its end, so a repeated "text" in it replaces the first instead of adding to it.
    // After a listed chat, members at the top level belong to the top again.
    if (in == In::message)
      finishMessage();
    else if (in == In::textPiece && piece_)
      message_.text->append(*piece_);
    else if (in == In::chat)
      chat_ = &top_;
    return true;
  }

  std::optional<std::string> textOr(Kind kind) {
    // Moves the parser's string, so it can serve only once per value. Another kind gives nothing,
    // which also clears what an earlier duplicate left.
    return kind == Kind::text ? std::optional<std::string>(std::move(*text_)) : std::nullopt;
  }

  // Files the value away; gives the container to read it as, none to read it past.
  In take(Kind kind) {
    if (stack_.empty()) {
      // A top value that is no object is read past to its end; readTelegramExport refuses it
      // afterwards.
      topIsObject_ = kind == Kind::object;
      return topIsObject_ ? In::top : In::none;
    }
    switch (stack_.back()) {
      case In::chatList:
        if (kind != Kind::object) {
          group_->holdsNonObject = true;
          return In::none;
        }
        // Growing the list can move the chats in it, so chat_ is pointed at the newest one each
        // time and older pointers are not used again.
        chat_ = &group_->chats.emplace_back();
        return In::chat;
      case In::messages:
        if (kind != Kind::object) return In::none;
        // Starts empty, so no field of the previous message carries over.
        message_ = TelegramMessageFields();
        return In::message;
      case In::textList:
        // Fragments are joined in order: ["Meet at ", {"type": "bold", "text": "noon"}] becomes
        // "Meet at noon". Bare texts are added at once, objects when they close.
        if (kind == Kind::text) message_.text->append(*text_);
        // A piece that is neither text nor an object adds nothing.
        if (kind != Kind::object) return In::none;
        piece_.reset();
        return In::textPiece;
      default:
        break;
    }
    const Slot slot = slot_;
    // A slot serves one value; the next key sets it anew.
    slot_ = Slot::none;
    switch (slot) {
      case Slot::none:
        break;
      case Slot::name:
        chat_->name = textOr(kind);
        break;
      case Slot::chatType:
        chat_->type = textOr(kind);
        break;
      case Slot::id:
        // Numbers are kept as text, so 42 and "42" give the same id. Other kinds leave none, and
        // finishChat then builds the id from the title.
        chat_->id = kind == Kind::integer           ? std::optional<std::string>(std::to_string(integer_))
                    : kind == Kind::unsignedInteger ? std::optional<std::string>(std::to_string(unsigned_))
                                                    : textOr(kind);
        break;
      case Slot::messages:
        // A repeated "messages" starts over, so the messages and the missing count of the earlier
        // one do not add up with it.
        chat_->thread = ChatThread();
        chat_->messagesAreList = kind == Kind::list;
        return chat_->messagesAreList ? In::messages : In::none;
      case Slot::chats:
      case Slot::leftChats:
        // Both lists share the code that follows; group_ says which one "list" fills.
        group_ = &group(slot == Slot::leftChats);
        *group_ = TelegramChatList();
        return kind == Kind::object ? In::group : In::none;
      case Slot::list:
        *group_ = TelegramChatList();
        group_->listIsList = kind == Kind::list;
        return group_->listIsList ? In::chatList : In::none;
      case Slot::messageText:
        message_.*field_ = textOr(kind);
        break;
      case Slot::unixTime:
        // Accepts a number or a decimal text. An unsigned value beyond the signed range falls
        // through to the reset and counts as missing.
        if (kind == Kind::integer)
          message_.unixSeconds = integer_;
        else if (kind == Kind::unsignedInteger && unsigned_ <= uint64_t(std::numeric_limits<int64_t>::max()))
          message_.unixSeconds = int64_t(unsigned_);
        else if (kind == Kind::text)
          message_.unixSeconds = parseDecimal(*text_);
        else
          message_.unixSeconds.reset();
        break;
      case Slot::forwardedFrom:
        message_.forwarded = kind != Kind::null;
        break;
      case Slot::text:
        if (kind == Kind::list) {
          // The text must hold a value before the list is read, because the pieces are appended to
          // it; this also drops an earlier duplicate.
          message_.text.emplace();
          return In::textList;
        }
        message_.text = textOr(kind);
        break;
      case Slot::pieceText:
        piece_ = textOr(kind);
        break;
    }
    return In::none;
  }

  void finishMessage() {
    // Entries of another type, such as service notes, are left out, and so are messages without a
    // believable time, which do not count as missing media either.
    if (!message_.type || *message_.type != "message") return;
    auto time = timeOf(message_, nowMs_);
    if (!time) return;
    ChatThread& thread = chat_->thread;
    std::optional<std::string> from;
    if (message_.from && !message_.from->empty()) from = std::move(message_.from);
    auto [mediaPath, mediaKind] = mediaOf(message_);
    if (!mediaPath) {
      auto text = trimmedText(message_.text);
      // Forwarded texts are dropped, while forwarded media are kept and flagged.
      if (!text || message_.forwarded) return;
      thread.texts.push_back({time->first, std::move(from), std::move(*text)});
      return;
    }
    std::optional<std::string> clean;
    // A path that starts with "(" names no file, so it is not looked up. Other paths are relative
    // to the folder of result.json: "photos/a.jpg" in "Chat" becomes "Chat/photos/a.jpg", the form
    // the archive lists.
    if (!mediaPath->starts_with("("))
      clean = cleanEntryPath(folder_.empty() ? *mediaPath : folder_ + "/" + *mediaPath);
    if (clean && paths_.count(*clean)) {
      ChatMedia item;
      item.path = std::move(*clean);
      item.kind = mediaKind;
      item.sentMs = time->first;
      item.offsetMinutes = time->second;
      // Taken before the push, so the index is the item's place in thread.media, from 0 and
      // without holes for missing files.
      item.index = static_cast<int>(thread.media.size());
      item.from = std::move(from);
      item.caption = trimmedText(message_.text);
      item.forwarded = message_.forwarded;
      thread.media.push_back(std::move(item));
    } else if (mediaKind == ChatMediaKind::photo || mediaKind == ChatMediaKind::video) {
      // Only photos and videos count; a sticker or voice message without its file leaves no trace.
      ++thread.missing;
    }
  }

  const std::set<std::string>& paths_;
  const std::string& folder_;
  const int64_t nowMs_;
  // The containers being read, outermost first. Skipped ones are not on it but are counted in
  // skipped_.
  std::vector<In> stack_;
  int skipped_ = 0;
  Slot slot_ = Slot::none;
  std::optional<std::string> TelegramMessageFields::*field_ = nullptr;
  int64_t integer_ = 0;
  uint64_t unsigned_ = 0;
  string_t* text_ = nullptr;
  bool topIsObject_ = false;
  TelegramChatFields top_;
  TelegramChatList chats_, left_;
  // The chat that messages and chat members go to: the top, or the newest in a list. It points
  // into this object, as group_ does, so the reader must not be copied or moved.
  TelegramChatFields* chat_ = &top_;
  TelegramChatList* group_ = nullptr;
  TelegramMessageFields message_;
  // The text of the piece being read; a piece without one adds nothing.
  std::optional<std::string> piece_;
};

ChatThread finishChat(TelegramChatFields& chat, const std::optional<std::string>& fallbackTitle) {
  // Moves the messages out, so a chat can be finished only once.
  ChatThread thread = std::move(chat.thread);
  thread.app = ChatApp::telegram;
  std::string trimmedName = chat.name ? trimUtf8(*chat.name) : "";
  // The chat's own name comes first, then the fixed title of saved messages, then the fallback,
  // then a general one.
  if (!trimmedName.empty())
    thread.title = clipTitle(trimmedName);
  else if (chat.type && *chat.type == "saved_messages")
    thread.title = "Saved Messages";
  else if (fallbackTitle)
    thread.title = *fallbackTitle;
  else
    thread.title = "Telegram chat";
  // A chat with id 42 becomes "telegram:42". Without an id the title stands in, so renaming the
  // chat then changes the id.
  thread.id = "telegram:" + (chat.id ? *chat.id : lowerUtf8(thread.title));
  return thread;
}

}  // namespace

// Lifts the four members out of a parsed message and applies the same rule as the streaming
// reader, so both agree on a file's kind.
std::pair<std::optional<std::string>, ChatMediaKind> telegramMedia(const Json& message) {
  TelegramMessageFields fields;
  fields.photo = jsonText(message, "photo");
  fields.file = jsonText(message, "file");
  fields.mediaType = jsonText(message, "media_type");
  fields.mimeType = jsonText(message, "mime_type");
  return mediaOf(fields);
}

std::string clipTitle(const std::string& name) {
  if (utf16Length(name) <= 200) return name;
  return codePointPrefix(name, 200);
}

std::vector<ChatThread> readTelegramExport(const std::string& folder, const std::set<std::string>& paths,
                                           const std::string& fallbackTitle, const std::string& text,
                                           std::optional<int64_t> nowMs) {
  // Nesting past the limit is refused before a parser follows it. The parser's own depth callback is not
  // used: it scans a container's members at every member's end, quadratic over a long message list.
  if (jsonNestsDeeperThan(text, kMaxExportJsonDepth) || text.find('\0') != std::string::npos)
    throw ChatExportProblem("The result.json of this export does not read as JSON.");
  // nowMs sets the moment against which message times are judged plausible; by default it is the
  // system clock.
  TelegramExportSax sax(paths, folder, nowMs.value_or(SystemClock::instance().nowMs()));
  if (!Json::sax_parse(text.begin(), text.end(), &sax))
    throw ChatExportProblem("The result.json of this export does not read as JSON.");
  if (!sax.topIsObject()) throw ChatExportProblem("This result.json is not a Telegram export.");
  std::vector<TelegramChatFields*> chats;
  // A "messages" list at the top means a single chat, and the chat lists are then ignored.
  // Otherwise "chats" come first and "left_chats" after them.
  if (sax.top().messagesAreList) {
    chats.push_back(&sax.top());
  } else {
    for (bool left : {false, true}) {
      TelegramChatList& group = sax.group(left);
      // A list that is missing or of another type is passed over; it is no error while the other
      // one has chats.
      if (!group.listIsList) continue;
      if (group.holdsNonObject) throw ChatFormatError("a chat of the export is not an object");
      for (auto& chat : group.chats)
        chats.push_back(&chat);
    }
  }
  if (chats.empty())
    throw ChatExportProblem("This export has no chats in it. Export again with the chat history ticked.");
  std::vector<ChatThread> threads;
  threads.reserve(chats.size());
  // The fallback names the export, so it suits only a lone chat; several nameless chats would all
  // get the same title from it.
  for (TelegramChatFields* chat : chats)
    threads.push_back(
        finishChat(*chat, chats.size() == 1 ? std::optional<std::string>(fallbackTitle) : std::nullopt));
  return threads;
}

}  // namespace ombrel::chats
