#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/bytes.h"

namespace ombrel::chats {

// A fault of an export's structure (a damaged zip, a text too large); screens show the export's files as
// unreadable.
class ChatFormatError : public std::runtime_error {
 public:
  explicit ChatFormatError(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

// A failure of the file system, with the path it concerns.
class ChatFileError : public std::runtime_error {
 public:
  ChatFileError(const std::string& message, std::string path, int error = 0)
      : std::runtime_error(message), path_(std::move(path)), error_(error) {}
  std::string message() const { return what(); }
  const std::string& path() const { return path_; }
  // The errno behind it, 0 when there is none.
  int error() const { return error_; }

 private:
  std::string path_;
  int error_;
};

// An export that cannot be read for a reason the user can act on; the message is a finished sentence.
class ChatExportProblem : public std::exception {
 public:
  explicit ChatExportProblem(std::string message)
      : message_(std::move(message)), text_("ChatExportProblem: " + message_) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string message_;
  std::string text_;
};

// Receives an entry's bytes chunk by chunk; answering false stops the reading early, without the checks
// that only its end can make.
using ChunkSink = std::function<bool(ByteView chunk)>;

// An export seen as a set of files with relative, "/"-separated paths. No file stays open between calls,
// so one archive serves readings one after the other or side by side.
class ExportArchive {
 public:
  virtual ~ExportArchive() = default;
  virtual const std::string& path() const = 0;
  virtual const std::string& name() const = 0;
  virtual const std::vector<std::string>& paths() const = 0;
  // 0 for a path the archive does not hold.
  virtual int64_t sizeOf(const std::string& path) const = 0;
  // The file on disk when the entry lies there as it is.
  virtual std::optional<std::string> localPath(const std::string& path) const = 0;
  // Streams the entry's bytes to the sink; throws ChatFileError or ChatFormatError.
  virtual void openRead(const std::string& path, const ChunkSink& sink) const = 0;
  virtual void close() {}
};

// A folder on disk: its plain files, listed without following links.
class FolderArchive final : public ExportArchive {
 public:
  // Throws ChatFormatError "the export holds too many files" past the cap, ChatFileError when the folder
  // cannot be listed.
  static std::shared_ptr<FolderArchive> open(const std::string& folder);

  const std::string& path() const override { return path_; }
  const std::string& name() const override { return name_; }
  const std::vector<std::string>& paths() const override { return paths_; }
  int64_t sizeOf(const std::string& path) const override;
  std::optional<std::string> localPath(const std::string& path) const override;
  void openRead(const std::string& path, const ChunkSink& sink) const override;

 private:
  std::string path_;
  std::string name_;
  std::vector<std::string> paths_;
  std::map<std::string, int64_t> sizes_;
};

inline constexpr int64_t kMaxExportFiles = 1'000'000;
inline constexpr int64_t kMaxExportText = 64LL * 1024 * 1024;

// A path from an archive or an export file made relative and "/"-separated, or none when it could leave
// its folder (absolute, "..", NUL) or names nothing.
std::optional<std::string> cleanEntryPath(std::string_view raw);

// Whether an export's listing leaves the entry out: resource forks and Finder files.
bool isExportClutter(const std::string& cleanPath);

// The entry's bytes as UTF-8 text, malformed sequences replaced; ChatFormatError "the text of the export is
// too large" past `maxBytes`, before reading when the listed size says so.
std::string readText(const ExportArchive& archive, const std::string& path,
                     int64_t maxBytes = kMaxExportText);

// Copies the entry into a new file at `file` (an existing file there is replaced, never followed through a
// link), flushed. Past `limit` bytes: ChatFormatError "an entry is larger than allowed". On any failure the
// file is gone.
void extractTo(const ExportArchive& archive, const std::string& path, const std::string& file,
               std::optional<int64_t> limit = std::nullopt);

}  // namespace ombrel::chats
