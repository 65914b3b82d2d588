#pragma once

// Serves one video's plain bytes to the platform player over HTTP on 127.0.0.1: the player only reads
// URLs, and our videos are encrypted in the store (or sit inside another file).

#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "features/timeline/contracts/seekable_original.h"

namespace ombrel::viewer {

// What a "range" header asks of a body of a known length.
struct RangeAnswer {
  enum class Kind { WholeFile, PartOfFile, NotSatisfiable };
  Kind kind = Kind::WholeFile;
  int64_t start = 0;  // both inclusive, for PartOfFile
  int64_t end = -1;
  int64_t length() const { return end - start + 1; }
  static RangeAnswer whole() { return {}; }
  static RangeAnswer part(int64_t start, int64_t end) { return {Kind::PartOfFile, start, end}; }
  static RangeAnswer notSatisfiable() { return {Kind::NotSatisfiable, 0, -1}; }
  bool operator==(const RangeAnswer&) const = default;
};

RangeAnswer parseRange(std::string_view value, int64_t total);

// The URL's file extension for a media type, looked up in a mime.types table's text.
std::string videoExtensionIn(std::string_view mimeTypesTable, std::string_view mime);
// The same against the system's table (/etc/mime.types), read once.
std::string videoExtension(std::string_view mime);

// A token of 32 random bytes in unpadded base64url (43 characters).
std::string newVideoToken();

class RangeConnection;

class VideoRangeServer final : public QObject {
 public:
  // Binds to 127.0.0.1 on a port the system picks and owns the source from here on: it closes the source
  // when binding fails (and throws) and when the server closes.
  static std::unique_ptr<VideoRangeServer> start(std::shared_ptr<SeekableOriginal> source);
  ~VideoRangeServer() override;

  QUrl url() const;
  const std::string& path() const { return path_; }
  uint16_t port() const { return port_; }
  // Stops serving, closes the source and drops every connection; again does nothing.
  void close();
  bool isClosed() const { return closed_; }
  // Connections that are sending a body now.
  int openConnections() const { return sending_; }
  // Connections the server holds (reading a request, waiting for bytes or sending).
  int connections() const;

 private:
  friend class RangeConnection;
  explicit VideoRangeServer(std::shared_ptr<SeekableOriginal> source);

  std::shared_ptr<SeekableOriginal> source_;
  // The server runs on a thread of its own: a player may open its address synchronously on the UI
  // thread (Qt's FFmpeg back end does), which would never be answered from there.
  QThread thread_;
  QObject* home_ = nullptr;  // lives on thread_; parent of the listener and the connections
  QTcpServer* listener_ = nullptr;
  std::string path_;
  uint16_t port_ = 0;
  std::atomic<bool> closed_ = false;
  std::atomic<int> sending_ = 0;
  std::atomic<int> live_ = 0;
};

}  // namespace ombrel::viewer
