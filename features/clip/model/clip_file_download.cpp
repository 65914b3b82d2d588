#include "features/clip/model/clip_file_download.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include "core_base/src/bytes.h"
#include "core_storage/src/common/digest.h"

namespace ombrel {
namespace {

constexpr int kMaxRedirects = 5;

bool clipIsLoopbackHttp(const std::string& url) {
  for (const char* prefix : {"http://127.0.0.1:", "http://127.0.0.1/",
                             "http://localhost:", "http://localhost/", "http://[::1]:", "http://[::1]/"})
    if (url.rfind(prefix, 0) == 0) return true;
  return false;
}

// The address a redirect leads to: absolute, or a path on the same origin.
std::string clipRedirectTarget(const std::string& from, const std::string& location) {
  if (location.rfind("https://", 0) == 0 || location.rfind("http://", 0) == 0) return location;
  if (location.rfind("/", 0) != 0 || location.rfind("//", 0) == 0)
    throw ClipRedirectRefused("a redirect without a usable address");
  size_t scheme = from.find("://");
  size_t pathStart = from.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return from.substr(0, pathStart) + location;
}

void clipCheckAddress(const std::string& url) {
  if (url.rfind("https://", 0) == 0 || clipIsLoopbackHttp(url)) return;
  throw ClipRedirectRefused("a redirect to an address that is not HTTPS");
}

int64_t clipFileLength(const std::filesystem::path& path) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) return -1;
  auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<int64_t>(size);
}

void clipHashPrefix(const std::filesystem::path& path, int64_t length, storage::Sha256& digest) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  int64_t left = length;
  while (left > 0) {
    in.read(buffer.data(), static_cast<std::streamsize>(std::min<int64_t>(left, buffer.size())));
    std::streamsize got = in.gcount();
    if (got <= 0)
      throw std::filesystem::filesystem_error("cannot read the partial file", path,
                                              std::make_error_code(std::errc::io_error));
    digest.update(ByteView(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(got)));
    left -= got;
  }
}

struct ClipFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool clipFileComplete(const std::filesystem::path& directory, const ClipFile& file) {
  return clipFileLength(directory / file.localName) == file.size;
}

void downloadClipFile(storage::HttpClient& client, const ClipFile& file,
                      const std::filesystem::path& directory, const std::string& url,
                      const CancelToken& cancel, const std::function<void(int64_t)>& onBytes,
                      ClipTransferLimits limits) {
  std::filesystem::path path = directory / file.localName;
  std::filesystem::path partial = directory / (file.localName + ".part");
  int64_t have = std::max<int64_t>(clipFileLength(partial), 0);
  if (have > file.size) {
    std::filesystem::remove(partial);
    have = 0;
  }
  auto digest = std::make_unique<storage::Sha256>();
  if (have > 0) {
    clipHashPrefix(partial, have, *digest);
    onBytes(have);
  }
  if (have < file.size) {
    storage::HttpRequest request;
    request.url = url;
    if (have > 0) request.headers["range"] = "bytes=" + std::to_string(have) + "-";
    request.headerAllowanceMs = limits.headMs;
    request.readIdleMs = limits.stallMs;
    request.streamBody = true;
    storage::HttpResponse response;
    for (int hop = 0;; ++hop) {
      if (cancel.isCancelled()) throw ClipDownloadCancelled();
      response = client.send(request, &cancel);
      bool redirect = response.status == 301 || response.status == 302 || response.status == 303 ||
                      response.status == 307 || response.status == 308;
      auto location = response.headers.find("location");
      if (!redirect || location == response.headers.end() || hop == kMaxRedirects) break;
      request.url = clipRedirectTarget(request.url, location->second);
      clipCheckAddress(request.url);
    }
    auto range = response.headers.find("content-range");
    std::string expectedRange = "bytes " + std::to_string(have) + "-";
    bool resumes = response.status == 206 && have > 0 && range != response.headers.end() &&
                   range->second.rfind(expectedRange, 0) == 0;
    if (!resumes && response.status != 200) {
      if (response.stream) {
        try {
          while (response.stream->next()) {
          }
        } catch (...) {
        }
      }
      throw ClipHttpStatus(response.status);
    }
    if (!resumes) {
      digest = std::make_unique<storage::Sha256>();
      have = 0;
    }
    std::unique_ptr<std::FILE, ClipFileCloser> out(std::fopen(partial.c_str(), resumes ? "ab" : "wb"));
    if (!out)
      throw std::filesystem::filesystem_error("cannot write the partial file", partial,
                                              std::error_code(errno, std::generic_category()));
    if (!response.stream) throw ClipMismatch();  // a 200 without a body stream is never the file
    while (std::optional<Bytes> chunk = response.stream->next()) {
      if (cancel.isCancelled()) throw ClipDownloadCancelled();
      if (have + static_cast<int64_t>(chunk->size()) > file.size) {
        // A body longer than the file is not the file: nothing of it is worth resuming from.
        response.stream->cancel();
        out.reset();
        std::filesystem::remove(partial);
        throw ClipMismatch();
      }
      if (std::fwrite(chunk->data(), 1, chunk->size(), out.get()) != chunk->size())
        throw std::filesystem::filesystem_error("cannot write the partial file", partial,
                                                std::error_code(errno, std::generic_category()));
      digest->update(*chunk);
      have += static_cast<int64_t>(chunk->size());
      onBytes(have);
      response.stream->giveBack(std::move(*chunk));
    }
    if (std::fflush(out.get()) != 0)
      throw std::filesystem::filesystem_error("cannot write the partial file", partial,
                                              std::error_code(errno, std::generic_category()));
  }
  if (have == file.size && toHex(digest->finish()) == file.digest) {
    std::filesystem::rename(partial, path);
    return;
  }
  std::filesystem::remove(partial);
  throw ClipMismatch();
}

}  // namespace ombrel
