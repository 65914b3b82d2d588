/*
 * Builds the texts shown for cameras and origins purely from the option's own fields, without
 * reading the library.
 */
#include "features/search/filters/filter_options.h"

#include <algorithm>
#include <cctype>

namespace ombrel {

namespace {

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  // The casts matter because std::tolower is undefined for negative values, which non-ASCII bytes
  // are where char is signed.
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

std::string CameraOption::label() const {
  if (make.empty()) return model;
  if (model.empty()) return make;
  if (startsWithIgnoringCase(model, make)) return model;
  return make + " " + model;
}

std::string OriginOption::label() const {
  switch (kind) {
    case OriginKind::device:
      // No name at all and an empty name stay apart: nullopt gives "Unknown device", "" gives
      // "Unnamed device".
      if (!deviceName) return "Unknown device";
      return deviceName->empty() ? "Unnamed device" : *deviceName;
    case OriginKind::shared:
      return "Shared into the app";
    case OriginKind::link:
      return "Added by a friend through a link";
    case OriginKind::chat:
      // The chat apps' own display names come with the chat import; until then the stored name.
      return "From " + chatApp.value_or("") + " chats";
  }
  return "";
}

}  // namespace ombrel
