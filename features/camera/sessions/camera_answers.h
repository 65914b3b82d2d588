#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "features/camera/sessions/camera_session.h"

// Readers of what cameras answer, apart from the requests, so that each can be tested and fuzzed alone.
namespace ombrel::camera {

struct OmEntry {
  std::string folder;
  std::string name;
  int64_t size = 0;
  int64_t attribute = 0;
  int64_t date = 0;
  int64_t time = 0;
  bool isFolder() const { return (attribute & 0x10) != 0; }
  bool operator==(const OmEntry&) const = default;
};

// The lines of an OM image list that name a safe folder and file; everything else is left out.
std::vector<OmEntry> parseOmList(std::string_view text);
CameraFile cameraFileFromOmEntry(const OmEntry& entry);
// The packed FAT date and time as a local date-time; none for a month, day, hour or minute that cannot be.
std::optional<media::LocalDateTime> packedDateTime(int64_t date, int64_t time);
// The text of `<name>...</name>`, trimmed; none when missing or empty.
std::optional<std::string> omTag(std::string_view text, std::string_view name);
CameraInfo omCameraInfo(std::string_view text);
std::set<std::string> omCommandNames(std::string_view text);
// Text with one character per byte.
std::string latin1Text(ByteView bytes);

// Loose JSON values.
std::optional<std::string> nonEmptyText(const Json& value);
std::optional<int64_t> wholeNumber(const Json& value);

// The GoPro media list's files; none when the answer has no list under "media".
std::optional<std::vector<CameraFile>> goProFiles(const Json& answer);
// The name and size of each file an entry stands for (a numbered group is expanded).
std::vector<std::pair<std::string, int64_t>> goProGroupFiles(const Json& entry, const std::string& name,
                                                             int64_t size);
media::LocalDateTime goProLocalTime(int64_t seconds);
// The model and serial of either info answer; none without a model.
std::optional<CameraInfo> goProInfo(const Json& answer);

// Ricoh: the candidate files per directory (directory name, file name); none without "dirs".
std::optional<std::vector<std::pair<std::string, std::string>>> ricohCandidates(const Json& answer);
std::optional<CameraInfo> jsonCameraInfo(const std::optional<Json>& answer);
// A file of the Ricoh listing from its info answer; none when the answer gives no size.
std::optional<CameraFile> ricohFile(const std::string& folder, const std::string& name,
                                    const std::optional<Json>& info);
// An ISO 8601 date-time as local fields (the UTC fields when a zone is named); none otherwise.
std::optional<media::LocalDateTime> isoLocalDateTime(std::string_view text);

// The camera's name from its device information: the maker's first word in front unless the model
// holds it; none without a model.
std::optional<std::string> ptpCameraName(std::string_view manufacturer, std::string_view model);
std::string ptpDateStamp(const media::LocalDateTime& when);

}  // namespace ombrel::camera
