#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/json.h"

namespace ombrel {

// A JSON number's text read as the library's parser reads it: a finite double, or nothing when it does not
// fit one. The text is the number's own grammar, so the device's locale never enters.
std::optional<double> jsonFloatOf(const std::string& text);

// Scans JSON text, calling `handler` as the library's own parser calls a SAX handler (null, boolean,
// number_integer, number_unsigned, number_float, string, key, start_object, end_object, start_array,
// end_array), and accepts and refuses the same texts with the same values, at a fraction of its cost: runs
// of plain bytes are taken at once, and nothing is kept for an error message. False when the text is no
// JSON or the handler stops the scan. The text must be valid UTF-8 (checked before; the bytes of a
// character are taken as they are). Nesting is bounded only when `maxDepth` is given: a container deeper
// than that stops the scan with tooDeep() set (the scan keeps its own stack, so no depth overflows it).
template <class Handler>
class JsonScanner {
 public:
  JsonScanner(std::string_view text, Handler& handler, int maxDepth = -1)
      : at_(text.data()), end_(text.data() + text.size()), handler_(handler), maxDepth_(maxDepth) {}

  bool tooDeep() const { return tooDeep_; }

  bool scan() {
    // A byte order mark may open the text.
    if (end_ - at_ >= 3 && at_[0] == '\xEF' && at_[1] == '\xBB' && at_[2] == '\xBF') at_ += 3;
    std::vector<bool> inObject;  // each container open, innermost last
    for (;;) {
      // A value is due.
      skipSpace();
      if (at_ == end_) return false;
      if (*at_ == '{' || *at_ == '[') {
        if (maxDepth_ >= 0 && inObject.size() >= static_cast<std::size_t>(maxDepth_)) {
          tooDeep_ = true;
          return false;
        }
        const bool object = *at_++ == '{';
        if (!(object ? handler_.start_object(std::size_t(-1)) : handler_.start_array(std::size_t(-1))))
          return false;
        skipSpace();
        if (at_ < end_ && *at_ == (object ? '}' : ']')) {
          ++at_;
          if (!(object ? handler_.end_object() : handler_.end_array())) return false;
        } else {
          inObject.push_back(object);
          if (object && !key()) return false;
          continue;
        }
      } else if (!scalar()) {
        return false;
      }
      // A value ended: a comma, the end of its container, or of the text.
      for (;;) {
        skipSpace();
        if (inObject.empty()) return at_ == end_;
        if (at_ == end_) return false;
        const char next = *at_++;
        const bool object = inObject.back();
        if (next == ',') {
          if (object && !key()) return false;
          break;
        }
        if (next != (object ? '}' : ']')) return false;
        inObject.pop_back();
        if (!(object ? handler_.end_object() : handler_.end_array())) return false;
      }
    }
  }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  // Whether any of eight bytes ends a plain run: a quote, a backslash or a control character. Bytes of
  // UTF-8 past ASCII have their top bit set and pass.
  static bool endsRun(uint64_t word) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t tops = 0x8080808080808080ull;
    const uint64_t quote = word ^ (ones * '"');
    const uint64_t backslash = word ^ (ones * '\\');
    return (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((word - ones * 0x20) & ~word)) &
           tops;
  }

  void skipSpace() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t'))
      ++at_;
  }

  // A member's name and its colon.
  bool key() {
    skipSpace();
    if (at_ == end_ || *at_ != '"') return false;
    ++at_;
    if (!readString() || !handler_.key(text_)) return false;
    skipSpace();
    if (at_ == end_ || *at_ != ':') return false;
    ++at_;
    return true;
  }

  bool scalar() {
    const char c = *at_;
    if (c == '"') {
      ++at_;
      return readString() && handler_.string(text_);
    }
    if (c == 't') return word("true") && handler_.boolean(true);
    if (c == 'f') return word("false") && handler_.boolean(false);
    if (c == 'n') return word("null") && handler_.null();
    if (c == '-' || isDigit(c)) return number();
    return false;
  }

  bool word(std::string_view expected) {
    if (static_cast<std::size_t>(end_ - at_) < expected.size() ||
        std::string_view(at_, expected.size()) != expected)
      return false;
    at_ += expected.size();
    return true;
  }

  bool number() {
    const char* start = at_;
    const bool negative = *at_ == '-';
    if (negative) ++at_;
    if (at_ == end_ || !isDigit(*at_)) return false;
    if (*at_ == '0')
      ++at_;
    else
      while (at_ < end_ && isDigit(*at_))
        ++at_;
    const char* digitsEnd = at_;
    bool whole = true;
    if (at_ < end_ && *at_ == '.') {
      ++at_;
      if (at_ == end_ || !isDigit(*at_)) return false;
      while (at_ < end_ && isDigit(*at_))
        ++at_;
      whole = false;
    }
    if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (at_ == end_ || !isDigit(*at_)) return false;
      while (at_ < end_ && isDigit(*at_))
        ++at_;
      whole = false;
    }
    if (whole) {
      // An integer that does not fit 64 bits is read as a double, as the library's parser does.
      uint64_t magnitude = 0;
      bool fits = true;
      for (const char* digit = negative ? start + 1 : start; digit < digitsEnd && fits; ++digit) {
        const auto value = static_cast<uint64_t>(*digit - '0');
        fits = magnitude <= (UINT64_MAX - value) / 10;
        magnitude = magnitude * 10 + value;
      }
      if (fits && !negative) return handler_.number_unsigned(magnitude);
      if (fits && magnitude <= uint64_t{1} << 63)
        return handler_.number_integer(magnitude == uint64_t{1} << 63 ? INT64_MIN
                                                                      : -static_cast<int64_t>(magnitude));
    }
    std::string text(start, at_);
    const auto value = jsonFloatOf(text);
    return value && handler_.number_float(*value, text);
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The four hex digits after "\u".
  int codeUnit() {
    if (end_ - at_ < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(*at_++);
      if (digit < 0) return -1;
      unit = unit << 4 | digit;
    }
    return unit;
  }

  void appendUtf8(uint32_t cp) {
    if (cp < 0x80) {
      text_.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      text_.push_back(static_cast<char>(0xC0 | cp >> 6));
      text_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      text_.push_back(static_cast<char>(0xE0 | cp >> 12));
      text_.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      text_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      text_.push_back(static_cast<char>(0xF0 | cp >> 18));
      text_.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      text_.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      text_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // A string's text after its opening quote, into text_, through its closing quote.
  bool readString() {
    text_.clear();
    for (;;) {
      const char* run = at_;
      // Strings are most of a large text: eight bytes at a time while none ends the run.
      for (uint64_t word; end_ - at_ >= 8; at_ += 8) {
        std::memcpy(&word, at_, sizeof word);
        if (endsRun(word)) break;
      }
      while (at_ < end_ && static_cast<unsigned char>(*at_) >= 0x20 && *at_ != '"' && *at_ != '\\')
        ++at_;
      text_.append(run, static_cast<std::size_t>(at_ - run));
      if (at_ == end_) return false;
      const char c = *at_++;
      if (c == '"') return true;
      if (c != '\\' || at_ == end_) return false;  // a control character, or an escape cut short
      switch (*at_++) {
        case '"':
          text_.push_back('"');
          break;
        case '\\':
          text_.push_back('\\');
          break;
        case '/':
          text_.push_back('/');
          break;
        case 'b':
          text_.push_back('\b');
          break;
        case 'f':
          text_.push_back('\f');
          break;
        case 'n':
          text_.push_back('\n');
          break;
        case 'r':
          text_.push_back('\r');
          break;
        case 't':
          text_.push_back('\t');
          break;
        case 'u': {
          const int unit = codeUnit();
          if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
          if (unit < 0xD800 || unit > 0xDBFF) {
            appendUtf8(static_cast<uint32_t>(unit));
            break;
          }
          // A high surrogate pairs with the low one escaped right after it.
          if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
          at_ += 2;
          const int low = codeUnit();
          if (low < 0xDC00 || low > 0xDFFF) return false;
          appendUtf8(0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                     (static_cast<uint32_t>(low) - 0xDC00));
          break;
        }
        default:
          return false;
      }
    }
  }

  const char* at_;
  const char* const end_;
  Handler& handler_;
  const int maxDepth_;
  bool tooDeep_ = false;
  std::string text_;
};

template <class Handler>
bool scanJson(std::string_view text, Handler& handler) {
  return JsonScanner<Handler>(text, handler).scan();
}

// One value built from a scan's calls as the library's own document parser builds one: a repeated member
// keeps its first place and takes the last value.
class JsonValueBuilder {
 public:
  bool building() const { return building_; }
  void open(Json container) {
    Json* at = place(std::move(container));
    stack_.push_back(at);
    building_ = true;
  }
  void scalar(Json value) { place(std::move(value)); }
  void key(std::string& name) { slot_ = &(*stack_.back())[std::move(name)]; }
  // True when the outermost container closed.
  bool close() {
    stack_.pop_back();
    building_ = !stack_.empty();
    return !building_;
  }
  Json take() { return std::move(root_); }

 private:
  Json* place(Json value);

  Json root_;
  std::vector<Json*> stack_;
  Json* slot_ = nullptr;
  bool building_ = false;
};

// The named members of a JSON object's text, as parseJson reads them, in an object of their own: the other
// members are scanned past and never built, for a reader that needs a few members of large texts. Nothing
// when parseJson refuses the text or it is no object.
std::optional<Json> parseJsonMembers(std::string_view text, std::initializer_list<std::string_view> names);

}  // namespace ombrel
