/*
 * Answers the Dropbox HTTP API from memory. A request enters handle(), which logs its route, picks
 * up any scripted fault, checks the bearer token and parses the JSON argument; answerFor() then
 * finds the route's branch and reads or changes the stored files, upload sessions, delete jobs and
 * listing cursors. Files are keyed by lower-cased path and keep their spelling for display;
 * folders exist only as prefixes of file paths. `mutex_` guards this state between the server's
 * threads and the test, and storeFile() and newRev() expect their caller to hold it.
 */
#include "testing/src/dropbox_stand_in.h"

#include <algorithm>
#include <set>

#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/http_time.h"
#include "core_storage/src/dropbox/dropbox_object_store.h"

namespace ombrel::testing {

using namespace ombrel::storage;

namespace {

// 1 TiB, the allocation reported until setSpace() supplies another answer. The shift needs the
// 64-bit operand, since it would overflow an int.
constexpr int64_t kAllocated = int64_t{1} << 40;

// Folds ASCII letters only and leaves other bytes alone, so the result does not depend on the
// locale, and paths that differ in the case of an accented letter remain different keys.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Dropbox's published content hash, written out here once more so that the store's own
// version is checked against an independent one.
std::string contentHash(const Bytes& bytes) {
  // Each 4 MiB block is hashed, the raw digests are joined and the result is hashed again. 5 MiB
  // makes two blocks, so the final hash runs over 64 bytes; an empty file has no blocks and hashes
  // an empty input.
  Bytes digests;
  for (size_t at = 0; at < bytes.size(); at += 4'194'304) {
    size_t n = std::min<size_t>(4'194'304, bytes.size() - at);
    Bytes digest = sha256(ByteView(bytes).subspan(at, n));
    digests.insert(digests.end(), digest.begin(), digest.end());
  }
  return sha256Hex(digests);
}

// A missing field, a wrong type and a non-object all give "", so the branches can look values up
// without checking the argument's shape first.
std::string text(const Json& object, const char* name) {
  if (!object.is_object()) return "";
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// -1 marks a missing or non-integer value; as an upload offset it equals no size, so the
// comparison there fails as it should.
int64_t number(const Json& object, const char* name) {
  if (!object.is_object()) return -1;
  auto it = object.find(name);
  return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : -1;
}

bool flag(const Json& object, const char* name) {
  if (!object.is_object()) return false;
  auto it = object.find(name);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The body of these routes is file content or empty, so their JSON argument travels in the
// Dropbox-API-Arg header instead.
bool isContentRoute(const std::string& route) {
  return route == "files/upload" || route == "files/download" || route.starts_with("files/upload_session/");
}

}  // namespace

DropboxStandIn::DropboxStandIn() : DropboxStandIn(OAuthTokenStandIn::Options{}) {}

DropboxStandIn::DropboxStandIn(OAuthTokenStandIn::Options tokenOptions) {
  // Set whatever the caller passed, because the token endpoint shares this server with the API
  // routes.
  tokenOptions.path = "/oauth2/token";
  tokens_ = std::make_unique<OAuthTokenStandIn>(tokenOptions, server_);
  // Handlers and the 8 GiB body limit are in place before start(), so the first request already
  // finds them.
  server_.server().Post("/2/.*",
                        [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
  server_.server().set_payload_max_length(size_t{1} << 33);
  server_.start();
}

DropboxStandIn::~DropboxStandIn() {
  // Stopped while the members still exist, because the handler reaches them through `this`.
  server_.stop();
}

// Each entry serves one request, so `count` entries fail that many. An empty route matches any
// route.
void DropboxStandIn::failNext(const std::string& route, Fault fault, int count) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < count; ++i)
    faults_.emplace_back(route, fault);
}

void DropboxStandIn::loseNextAnswer(const std::string& route) {
  std::lock_guard lock(mutex_);
  lose_.push_back(route);
}

void DropboxStandIn::ignoreNextRange() {
  std::lock_guard lock(mutex_);
  // A flag, not a counter: calling this twice before a download still ignores one range.
  ignoreRange_ = true;
}

// The count is shared by all jobs; each check of a known job uses one up, whichever job it asks
// about.
void DropboxStandIn::delayDeleteJobs(int checks) {
  std::lock_guard lock(mutex_);
  delayJobs_ = checks;
}

void DropboxStandIn::setUnauthorizedTag(std::string tag) {
  std::lock_guard lock(mutex_);
  unauthorizedTag_ = std::move(tag);
}

void DropboxStandIn::setSpace(Json answer) {
  std::lock_guard lock(mutex_);
  // A null answer brings back the figure computed from the stored files.
  space_ = std::move(answer);
}

std::optional<DropboxStandIn::File> DropboxStandIn::file(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(lower(path));
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void DropboxStandIn::putFile(const std::string& path, Bytes bytes) {
  std::lock_guard lock(mutex_);
  storeFile(path, std::move(bytes));
}

// Counts refused and faulted requests too, since handle() logs the route before it decides
// anything.
int DropboxStandIn::requestCount(const std::string& route) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count(routes_.begin(), routes_.end(), route));
}

std::vector<std::string> DropboxStandIn::routes() const {
  std::lock_guard lock(mutex_);
  return routes_;
}

std::vector<std::string> DropboxStandIn::apiArgHeaders() const {
  std::lock_guard lock(mutex_);
  return apiArgs_;
}

// Holds only requests that got past the token check, the faults and the JSON parsing, so it can be
// shorter than requestCount().
std::vector<Json> DropboxStandIn::arguments(const std::string& route) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (const auto& [r, arg] : arguments_) {
    if (r == route) out.push_back(arg);
  }
  return out;
}

std::string DropboxStandIn::newRev() {
  char buffer[32];
  // "015" and twelve hex digits: counter value 10 gives 01500000000000a. The same counter numbers
  // jobs, sessions and cursors, so revisions are unique but not consecutive.
  std::snprintf(buffer, sizeof buffer, "015%012x", ++nextId_);
  return buffer;
}

void DropboxStandIn::storeFile(const std::string& path, Bytes bytes) {
  // Braced initializers run left to right, so newRev() raises `nextId_` before the time uses it.
  // Each write thus lands on a later whole second, a difference that survives the whole-second
  // timestamps in metadataOf().
  files_[lower(path)] = File{path, std::move(bytes), newRev(), 1'700'000'000'000 + nextId_ * 1000};
}

Json DropboxStandIn::metadataOf(const File& file) const {
  auto slash = file.pathDisplay.rfind('/');
  // The first 19 characters run from the year through the seconds; the Z is put back after the
  // cut. `id` is built from the revision, so it changes with each write.
  return Json{{".tag", "file"},
              {"name", file.pathDisplay.substr(slash + 1)},
              {"path_lower", lower(file.pathDisplay)},
              {"path_display", file.pathDisplay},
              {"id", "id:" + file.rev},
              {"client_modified", isoSeconds(file.modifiedMs).substr(0, 19) + "Z"},
              {"server_modified", isoSeconds(file.modifiedMs).substr(0, 19) + "Z"},
              {"rev", file.rev},
              {"size", file.bytes.size()},
              {"is_downloadable", true},
              {"content_hash", contentHash(file.bytes)}};
}

void DropboxStandIn::handle(const httplib::Request& req, httplib::Response& res) {
  // Drops the leading "/2/": "/2/files/upload" becomes "files/upload", the form used in the
  // scripts and logs.
  std::string route = req.path.substr(3);
  // Ranges are answered here, as Dropbox does; the HTTP library must not cut the body again.
  const_cast<httplib::Request&>(req).ranges.clear();
  std::string auth = req.get_header_value("Authorization");
  std::optional<Fault> fault;
  bool lose = false;
  std::string unauthorized;
  {
    std::lock_guard lock(mutex_);
    routes_.push_back(route);
    // The oldest matching fault is taken and removed here, before the token check, so a request
    // refused with 401 still uses it up. The loop must stop after the erase, which invalidates
    // `it`.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if (it->first.empty() || it->first == route) {
        fault = it->second;
        faults_.erase(it);
        break;
      }
    }
    if (auto it = std::find(lose_.begin(), lose_.end(), route); it != lose_.end()) {
      lose = true;
      lose_.erase(it);
    }
    unauthorized = unauthorizedTag_;
  }
  auto answer = [&](const Answer& a) {
    res.status = a.status;
    for (const auto& [name, value] : a.headers)
      res.set_header(name.c_str(), value);
    res.set_content(a.body, a.status == 200 && route == "files/download" ? "application/octet-stream"
                                                                         : "application/json");
  };
  // The token is checked ahead of the fault, so a scripted fault is seen only by a client with an
  // accepted token.
  if (!auth.starts_with("Bearer ") || !tokens_->acceptsAccessToken(auth.substr(7))) {
    return answer({401, compactJson(Json{{"error_summary", unauthorized + "/.."},
                                         {"error", {{".tag", unauthorized}}}})});
  }
  if (fault) {
    Answer a{fault->status, fault->body, {}};
    if (fault->retryAfter) a.headers["Retry-After"] = *fault->retryAfter;
    return answer(a);
  }
  // A faulted request has already returned, so its argument is neither parsed nor recorded.
  std::string argText = isContentRoute(route) ? req.get_header_value("Dropbox-API-Arg") : req.body;
  auto arg = parseJson(argText);
  if (!arg) return answer({400, "Error in call: could not decode input as JSON"});
  {
    std::lock_guard lock(mutex_);
    if (isContentRoute(route)) apiArgs_.push_back(argText);
    arguments_.emplace_back(route, *arg);
  }
  // The lock above has been released by now; answerFor() takes it for its whole run, which makes
  // each call atomic to the others.
  Answer a = answerFor(route, *arg, req);
  answer(a);
  if (lose) {
    // The work is done; the answer is cut short so the client never sees it.
    cutAnswerShort(res);
  }
}

DropboxStandIn::Answer DropboxStandIn::answerFor(const std::string& route, const Json& arg,
                                                 const httplib::Request& req) {
  auto conflict = [](const std::string& summary, Json error) {
    return Answer{409, compactJson(Json{{"error_summary", summary + "/.."}, {"error", std::move(error)}})};
  };
  auto ok = [](const Json& json) { return Answer{200, compactJson(json)}; };
  // The prefix is both the tag and the name of the nested field: "path" gives {".tag": "path",
  // "path": {".tag": "not_found"}}.
  auto notFound = [&](const std::string& prefix) {
    return conflict(prefix + "/not_found", Json{{".tag", prefix}, {prefix, {{".tag", "not_found"}}}});
  };
  // An append reports the wrong offset directly, while a finish wraps it in lookup_failed. Both
  // carry the offset at which the client can go on.
  auto incorrectOffset = [&](int64_t offset, bool nested) {
    Json inner{{".tag", "incorrect_offset"}, {"correct_offset", offset}};
    if (!nested) return conflict("incorrect_offset", inner);
    return conflict("lookup_failed/incorrect_offset",
                    Json{{".tag", "lookup_failed"}, {"lookup_failed", inner}});
  };
  std::lock_guard lock(mutex_);
  auto under = [&](const std::string& folder) {
    std::vector<std::string> keys;
    // The trailing slash keeps "/a" from matching "/ab/x". An empty folder is the root and takes
    // in each file. Keys are returned as copies, so the caller may erase while walking them.
    std::string prefix = lower(folder) + "/";
    for (const auto& [k, f] : files_) {
      if (folder.empty() || k.starts_with(prefix)) keys.push_back(k);
    }
    return keys;
  };
  // Writes `bytes` at a commit's path in its mode; a conflict answer when it may not.
  auto commit = [&](const Json& c, Bytes bytes) -> Answer {
    std::string path = text(c, "path");
    auto existing = files_.find(lower(path));
    // The mode is a plain string or an object such as {".tag": "update", "update": rev}, and "add"
    // when absent. Tags other than add and update, such as overwrite, store without a check.
    const Json& mode = c.contains("mode") ? c["mode"] : Json("add");
    std::string tag = mode.is_string() ? mode.get<std::string>() : text(mode, ".tag");
    if (tag == "add" && existing != files_.end()) {
      return conflict("path/conflict/file", Json{{".tag", "path"}, {"reason", {{".tag", "conflict"}}}});
    }
    if (tag == "update") {
      // A file deleted since its revision was read is a conflict like any other change.
      if (existing == files_.end() || existing->second.rev != text(mode, "update")) {
        return conflict("path/conflict/file", Json{{".tag", "path"}, {"reason", {{".tag", "conflict"}}}});
      }
    }
    storeFile(path, std::move(bytes));
    return ok(metadataOf(files_[lower(path)]));
  };

  if (route == "files/upload") {
    Bytes body = toBytes(req.body);
    // Checked before commit(), so a mismatch leaves the stored file as it was. An upload without a
    // hash is accepted.
    if (arg.contains("content_hash") && text(arg, "content_hash") != contentHash(body)) {
      return conflict("content_hash_mismatch", Json{{".tag", "content_hash_mismatch"}});
    }
    return commit(arg, std::move(body));
  }
  if (route == "files/download") {
    auto it = files_.find(lower(text(arg, "path")));
    if (it == files_.end()) return notFound("path");
    const Bytes& bytes = it->second.bytes;
    // Starts as the whole file and is trimmed below for a range; the metadata header describes the
    // whole file either way.
    Answer a{200, toString(bytes), {{"Dropbox-API-Result", dropboxApiArg(metadataOf(it->second))}}};
    std::string range = req.get_header_value("Range");
    // Cleared by the next download of an existing file, even one that sends no Range.
    bool ignore = std::exchange(ignoreRange_, false);
    if (!range.empty() && !ignore && range.starts_with("bytes=")) {
      // For an 8-byte file, "bytes=5-9" gives first 5 and last 9, clamped to 7: three bytes,
      // "bytes 5-7/8". With no number after the dash the range runs to the end.
      auto dash = range.find('-');
      int64_t first = std::stoll(range.substr(6, dash - 6));
      int64_t last = dash + 1 < range.size() ? std::stoll(range.substr(dash + 1))
                                             : static_cast<int64_t>(bytes.size()) - 1;
      last = std::min<int64_t>(last, static_cast<int64_t>(bytes.size()) - 1);
      // A start at or past the end cannot be met, which covers every range on an empty file.
      if (first >= static_cast<int64_t>(bytes.size()) || last < first) return Answer{416, ""};
      a.status = 206;
      a.body = a.body.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
      a.headers["Content-Range"] =
          "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(bytes.size());
    }
    return a;
  }
  if (route == "files/get_metadata") {
    std::string path = text(arg, "path");
    if (auto it = files_.find(lower(path)); it != files_.end()) return ok(metadataOf(it->second));
    // A folder is there as long as some file lies beneath it. The root has no metadata and falls
    // through to not_found.
    if (!path.empty() && !under(path).empty()) {
      return ok(Json{{".tag", "folder"}, {"path_lower", lower(path)}, {"path_display", path}});
    }
    return notFound("path");
  }
  if (route == "files/copy_v2") {
    auto from = files_.find(lower(text(arg, "from_path")));
    if (from == files_.end()) return notFound("from_lookup");
    std::string to = text(arg, "to_path");
    // Keys ignore ASCII case, so copying "/A" to "/a" is a conflict as well.
    if (files_.count(lower(to))) {
      return conflict("to/conflict/file", Json{{".tag", "to"}, {"to", {{".tag", "conflict"}}}});
    }
    Bytes bytes = from->second.bytes;
    storeFile(to, std::move(bytes));
    return ok(Json{{"metadata", metadataOf(files_[lower(to)])}});
  }
  if (route == "files/delete_v2") {
    std::string path = text(arg, "path");
    if (auto it = files_.find(lower(path)); it != files_.end()) {
      // Built before the erase, which would leave `it` dangling.
      Json md = metadataOf(it->second);
      files_.erase(it);
      return ok(Json{{"metadata", md}});
    }
    auto keys = under(path);
    // The root is refused; otherwise an empty path would match and delete each stored file.
    if (path.empty() || keys.empty()) return notFound("path_lookup");
    for (const auto& k : keys)
      files_.erase(k);
    return ok(Json{{"metadata", {{".tag", "folder"}, {"path_display", path}}}});
  }
  if (route == "files/delete_batch") {
    if (!arg.contains("entries") || !arg["entries"].is_array()) return Answer{400, "bad entries"};
    std::vector<std::string> results;
    // The files go now and only the results wait for the check. Results keep the order of the
    // entries, and a path listed twice succeeds once, then fails as not_found. Folders are not
    // expanded here.
    for (const auto& entry : arg["entries"]) {
      auto it = files_.find(lower(text(entry, "path")));
      if (it == files_.end()) {
        results.push_back(compactJson(
            Json{{".tag", "failure"},
                 {"failure", {{".tag", "path_lookup"}, {"path_lookup", {{".tag", "not_found"}}}}}}));
      } else {
        results.push_back(compactJson(Json{{".tag", "success"}, {"metadata", metadataOf(it->second)}}));
        files_.erase(it);
      }
    }
    std::string job = "job-" + std::to_string(++nextId_);
    jobs_[job] = std::move(results);
    return ok(Json{{".tag", "async_job_id"}, {"async_job_id", job}});
  }
  if (route == "files/delete_batch/check") {
    // A finished job stays in the map, so checking it again gives the same answer.
    auto it = jobs_.find(text(arg, "async_job_id"));
    if (it == jobs_.end()) return conflict("invalid_async_job_id", Json{{".tag", "invalid_async_job_id"}});
    if (delayJobs_ > 0) {
      --delayJobs_;
      return ok(Json{{".tag", "in_progress"}});
    }
    Json entries = Json::array();
    for (const auto& e : it->second)
      entries.push_back(*parseJson(e));
    return ok(Json{{".tag", "complete"}, {"entries", entries}});
  }
  if (route == "files/list_folder" || route == "files/list_folder/continue") {
    std::vector<std::string> entries;
    if (route == "files/list_folder") {
      std::string path = text(arg, "path");
      if (files_.count(lower(path))) return conflict("path/not_folder", Json{{".tag", "path"}});
      auto keys = under(path);
      if (!path.empty() && keys.empty()) return notFound("path");
      std::set<std::string> folders;
      // The listing is recursive. Folders are derived from each file's path: for "/a/b/c.txt",
      // listing the root adds "/a" and "/a/b", while listing "/a" adds only "/a/b", since the
      // folder must be longer than the path asked for. The set stops files in the same folder from
      // adding it twice.
      for (const auto& k : keys) {
        const File& f = files_[k];
        entries.push_back(compactJson(metadataOf(f)));
        for (auto slash = f.pathDisplay.find('/', 1); slash != std::string::npos;
             slash = f.pathDisplay.find('/', slash + 1)) {
          std::string folder = f.pathDisplay.substr(0, slash);
          if (folder.size() > path.size() && folders.insert(lower(folder)).second) {
            entries.push_back(compactJson(
                Json{{".tag", "folder"}, {"path_lower", lower(folder)}, {"path_display", folder}}));
          }
        }
      }
    } else {
      auto it = cursors_.find(text(arg, "cursor"));
      if (it == cursors_.end()) return conflict("reset", Json{{".tag", "reset"}});
      // A cursor works once: its remaining entries are taken out and, if some are still left after
      // this page, stored under a new cursor.
      entries = std::move(it->second);
      cursors_.erase(it);
    }
    // A request without a limit reads as -1 and is raised to 1, so it gets one entry per page
    // unless `listLimit_` is set.
    int64_t limit = listLimit_ > 0 ? listLimit_ : std::max<int64_t>(1, number(arg, "limit"));
    Json page = Json::array();
    size_t n = std::min<size_t>(entries.size(), static_cast<size_t>(limit));
    for (size_t i = 0; i < n; ++i)
      page.push_back(*parseJson(entries[i]));
    Json answer{{"entries", page}, {"has_more", n < entries.size()}};
    std::string cursor = "cursor-" + std::to_string(++nextId_);
    // The last page carries a cursor as well, but nothing is stored for it, so continuing from it
    // answers with reset.
    if (n < entries.size()) cursors_[cursor] = std::vector<std::string>(entries.begin() + n, entries.end());
    answer["cursor"] = cursor;
    return ok(answer);
  }
  if (route == "users/get_space_usage") {
    if (!space_.is_null()) return ok(space_);
    int64_t used = 0;
    for (const auto& [k, f] : files_)
      used += static_cast<int64_t>(f.bytes.size());
    return ok(Json{{"used", used}, {"allocation", {{".tag", "individual"}, {"allocated", kAllocated}}}});
  }
  if (route == "files/upload_session/start") {
    std::string id = "session-" + std::to_string(++nextId_);
    Session session;
    session.concurrent = text(arg, "session_type") == "concurrent";
    // A sequential session takes the start request's body as its first bytes; a concurrent one
    // receives content through appends only.
    if (!session.concurrent) session.bytes = toBytes(req.body);
    session.closed = flag(arg, "close");
    sessions_[id] = std::move(session);
    return ok(Json{{"session_id", id}});
  }
  if (route == "files/upload_session/append_v2" || route == "files/upload_session/finish") {
    // Without a cursor the session id reads as "", which no session has, so the request ends in
    // the not_found answer below.
    const Json& cursor = arg.contains("cursor") ? arg["cursor"] : Json::object();
    auto it = sessions_.find(text(cursor, "session_id"));
    bool finish = route == "files/upload_session/finish";
    if (it == sessions_.end()) {
      return conflict(finish ? "lookup_failed/not_found" : "not_found",
                      Json{{".tag", finish ? "lookup_failed" : "not_found"}});
    }
    Session& session = it->second;
    int64_t offset = number(cursor, "offset");
    if (!finish) {
      if (session.concurrent) {
        // Pieces come in any order until one closes the session; after that no append is taken.
        if (session.closed) return conflict("closed", Json{{".tag", "closed"}});
        // A second piece at an offset already held is refused and the first one is kept.
        if (session.pieces.count(offset)) {
          return conflict("concurrent_session_invalid_offset",
                          Json{{".tag", "concurrent_session_invalid_offset"}});
        }
        // An empty body adds no piece, so an append can serve just to close the session.
        if (!req.body.empty()) session.pieces[offset] = toBytes(req.body);
        session.closed = flag(arg, "close");
        return ok(nullptr);
      }
      if (session.closed) return conflict("closed", Json{{".tag", "closed"}});
      {
        // With 8 bytes held, an append at 4 is refused with correct_offset 8 and changes nothing,
        // so a client that lost an answer learns where to resume.
        if (offset != static_cast<int64_t>(session.bytes.size())) {
          return incorrectOffset(static_cast<int64_t>(session.bytes.size()), false);
        }
        session.bytes.insert(session.bytes.end(), req.body.begin(), req.body.end());
      }
      session.closed = flag(arg, "close");
      return ok(nullptr);
    }
    Bytes whole;
    if (session.concurrent) {
      if (!session.closed) return conflict("lookup_failed/not_closed", Json{{".tag", "lookup_failed"}});
      // Each piece must begin where the previous one ended, which relies on walking them in offset
      // order. Four bytes at 0 followed by a piece at 8 leave a gap: 8 is not 4.
      for (const auto& [at, piece] : session.pieces) {
        if (at != static_cast<int64_t>(whole.size())) {
          return conflict("lookup_failed/concurrent_session_missing_data", Json{{".tag", "lookup_failed"}});
        }
        whole.insert(whole.end(), piece.begin(), piece.end());
      }
    } else {
      // Copied, not moved, so that a finish refused below leaves the session intact.
      whole = session.bytes;
    }
    // The finish offset must equal the total size, which catches a client that lost count of what
    // it sent.
    if (offset != static_cast<int64_t>(whole.size())) {
      return incorrectOffset(static_cast<int64_t>(whole.size()), true);
    }
    Answer a = commit(arg.contains("commit") ? arg["commit"] : Json::object(), std::move(whole));
    // Dropped only once the file is stored. After a conflict the client can finish again with
    // another mode; after a success the same finish answers not_found.
    if (a.status == 200) sessions_.erase(it);
    return a;
  }
  return Answer{400, "Unknown API function: \"" + route + "\""};
}

}  // namespace ombrel::testing
