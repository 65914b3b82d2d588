#pragma once

// The plain transfer floor of the upload benchmarks: the same files PUT to the same WebDAV server over the
// same number of connections with libcurl's multi interface, without encryption or any other work. rclone's
// WebDAV backend paces its calls, so beside rclone this shows what the transfer itself costs.

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_report.h"

namespace ombrel::bench {

struct CurlFloor {
  Cost cost;
  int sent = 0;
  int failed = 0;
  // What was run, for the report.
  std::string call;
};

namespace curl_floor_detail {

struct Upload {
  std::string body;
  size_t offset = 0;
  CURL* curl = nullptr;
};

inline size_t readBody(char* out, size_t size, size_t count, void* state) {
  auto* upload = static_cast<Upload*>(state);
  const size_t n = std::min(size * count, upload->body.size() - upload->offset);
  std::memcpy(out, upload->body.data() + upload->offset, n);
  upload->offset += n;
  return n;
}

inline size_t dropBody(char*, size_t size, size_t count, void*) {
  return size * count;
}

inline void authorise(CURL* curl, const std::string& user, const std::string& password) {
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
  curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, dropBody);
}

}  // namespace curl_floor_detail

// PUTs every file of `files` (each read from disk as it goes) into the collection `collectionUrl` (made
// first, with a trailing slash) over `connections` connections.
inline CurlFloor curlFloor(const std::vector<std::filesystem::path>& files, const std::string& collectionUrl,
                           const std::string& user, const std::string& password, int connections = 6) {
  using namespace curl_floor_detail;
  CurlFloor floor;
  floor.call = "libcurl multi PUT of each file, read from disk, to " + collectionUrl + "<name> over " +
               std::to_string(connections) + " connections (HTTP/1.1 keep-alive, basic auth, no encryption)";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  {
    CURL* mkcol = curl_easy_init();
    curl_easy_setopt(mkcol, CURLOPT_URL, collectionUrl.c_str());
    curl_easy_setopt(mkcol, CURLOPT_CUSTOMREQUEST, "MKCOL");
    authorise(mkcol, user, password);
    curl_easy_perform(mkcol);
    curl_easy_cleanup(mkcol);
  }
  CostMeter meter(CpuOf::process);
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(connections));
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(connections));
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  std::deque<std::unique_ptr<Upload>> idle;
  for (int i = 0; i < connections; ++i) {
    auto upload = std::make_unique<Upload>();
    upload->curl = curl_easy_init();
    idle.push_back(std::move(upload));
  }
  std::vector<std::unique_ptr<Upload>> running;
  size_t next = 0;
  auto start = [&](std::unique_ptr<Upload> upload, const std::filesystem::path& file) {
    // The whole file in one read, as a plain copy tool reads it.
    std::ifstream in(file, std::ios::binary);
    upload->body.resize(static_cast<size_t>(std::filesystem::file_size(file)));
    in.read(upload->body.data(), static_cast<std::streamsize>(upload->body.size()));
    upload->offset = 0;
    const std::string url = collectionUrl + file.filename().string();
    CURL* curl = upload->curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    authorise(curl, user, password);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload->body.size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, upload.get());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PRIVATE, upload.get());
    curl_multi_add_handle(multi, curl);
    running.push_back(std::move(upload));
  };
  while (next < files.size() || !running.empty()) {
    while (!idle.empty() && next < files.size()) {
      auto upload = std::move(idle.front());
      idle.pop_front();
      start(std::move(upload), files[next++]);
    }
    int active = 0;
    curl_multi_perform(multi, &active);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* curl = message->easy_handle;
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      if (message->data.result == CURLE_OK && status >= 200 && status < 300)
        ++floor.sent;
      else
        ++floor.failed;
      curl_multi_remove_handle(multi, curl);
      auto found =
          std::find_if(running.begin(), running.end(), [&](const auto& u) { return u->curl == curl; });
      if (found != running.end()) {
        idle.push_back(std::move(*found));
        running.erase(found);
      }
    }
    // Sleeps until a connection has something to do.
    if (active > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  floor.cost = meter.stop();
  for (auto& upload : idle)
    curl_easy_cleanup(upload->curl);
  curl_slist_free_all(headers);
  curl_multi_cleanup(multi);
  return floor;
}

}  // namespace ombrel::bench
