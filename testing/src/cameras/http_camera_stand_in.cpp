/*
 * Plays the HTTP interface of three kinds of camera, with the kind given to the constructor
 * deciding which routes exist. The routes work on one shared list of files, so a deletion shows in
 * later listings and downloads. Handlers run on the server's threads, so one mutex guards the
 * files and the recorded requests, while atomics count the keep-alives.
 */
#include "testing/src/cameras/http_camera_stand_in.h"

#include <nlohmann/json.hpp>
#include <thread>

namespace ombrel::testing {

namespace {

// Splits at the last slash: /DCIM/100OLYMP/P1.JPG gives the folder /DCIM/100OLYMP and the name
// P1.JPG. Without a slash the folder is empty.
std::string splitFolder(const std::string& path, std::string& name) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    name = path;
    return {};
  }
  name = path.substr(slash + 1);
  return path.substr(0, slash);
}

}  // namespace

HttpCameraStandIn::HttpCameraStandIn(HttpCameraKind kind, std::vector<HttpCameraFile> files)
    : kind_(kind), files_(std::move(files)) {
  auto& s = server_.server();
  // Runs ahead of routing, so requests that match no route are recorded too. Unhandled lets the
  // server go on to the route.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    record(req);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  if (kind_ == HttpCameraKind::om) {
    s.Get("/get_caminfo.cgi", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<?xml version=\"1.0\"?><caminfo><model>E-M1MarkIII</model><Serial1> BHX123 </Serial1>"
          "</caminfo>",
          "text/xml");
    });
    s.Get("/switch_cammode.cgi", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    s.Get("/exec_pwoff.cgi", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    s.Get("/get_commandlist.cgi", [this](const httplib::Request&, httplib::Response& res) {
      std::string list = "<oishare><cgi name=\"get_imglist\"></cgi>";
      // Read at each request, so a test can set it after construction. It changes only the list:
      // the exec_erase route exists either way.
      if (eraseListed) list += "<cgi name=\"exec_erase\"></cgi>";
      res.set_content(list + "</oishare>", "text/xml");
    });
    s.Get("/get_imglist.cgi", [this](const httplib::Request& req, httplib::Response& res) {
      std::string dir = req.get_param_value("DIR");
      std::lock_guard lock(mutex_);
      std::string body = "VER_100\n";
      if (dir == "/DCIM") {
        // Folders have no record of their own; they are gathered from the files, each once, in
        // order of first appearance.
        std::vector<std::string> folders;
        for (const auto& file : files_)
          if (std::find(folders.begin(), folders.end(), file.folder) == folders.end())
            folders.push_back(file.folder);
        for (const auto& folder : folders) {
          std::string name;
          std::string parent = splitFolder(folder, name);
          // The folder /DCIM/100OLYMP becomes "/DCIM,100OLYMP,0,16,0,0".
          body += parent + "," + name + ",0,16,0,0\n";
        }
        // This entry is listed whatever the card holds. A download finds it only when the test
        // supplied such a file.
        body += "/DCIM,LOOSE.JPG,10,0,0,0\n";
      } else {
        bool any = false;
        for (const auto& file : files_)
          if (file.folder == dir) {
            any = true;
            body += file.folder + "," + file.name + "," + std::to_string(file.content.size()) + ",0," +
                    std::to_string(file.date) + "," + std::to_string(file.time) + "\n";
          }
        // A folder exists only through its files, so one whose last file was erased answers 404 as
        // well.
        if (!any) {
          res.status = 404;
          return;
        }
      }
      res.set_content(body, "text/plain");
    });
    s.Get("/exec_erase.cgi", [this](const httplib::Request& req, httplib::Response& res) {
      std::string name;
      std::string folder = splitFolder(req.get_param_value("DIR"), name);
      // eraseAt takes the mutex itself, so this handler must not hold it: std::mutex is not
      // recursive.
      res.status = eraseAt(folder, name) ? 200 : 404;
    });
    s.Get(R"(/DCIM/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string name;
      // The full path is split, because OM files carry /DCIM in their folder.
      std::string folder = splitFolder(req.path, name);
      // The lock spans lookup and answer: find returns a pointer into files_, which an erase on
      // another thread would invalidate.
      std::lock_guard lock(mutex_);
      serveFile(find(folder, name), res);
    });
  } else if (kind_ == HttpCameraKind::gopro) {
    s.Get("/gopro/camera/keep_alive", [this](const httplib::Request&, httplib::Response& res) {
      int now = ++inFlight_;
      int most = mostAtOnce_;
      // Raises the recorded maximum to now, never lowers it. A failed exchange reloads most, so
      // the loop also ends once another thread has stored a value at least as high.
      while (now > most && !mostAtOnce_.compare_exchange_weak(most, now)) {
      }
      // The wait makes requests overlap; without it, those sent together could finish one by one
      // and leave the maximum at 1.
      if (keepAliveMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(keepAliveMs));
      // Counted after the wait, so a keep-alive still being answered is not in the total yet.
      ++keepAlives_;
      --inFlight_;
      res.status = 200;
    });
    s.Get("/gopro/camera/info", [this](const httplib::Request&, httplib::Response& res) {
      // With this set, only the /gp/gpControl/info route below names a camera. It gives another
      // model and serial number, which shows which path was used.
      if (onlySecondInfo) {
        res.status = 404;
        return;
      }
      res.set_content(R"({"info":{"model_name":"HERO12 Black","serial_number":"C3461"}})",
                      "application/json");
    });
    s.Get("/gp/gpControl/info", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"info":{"model_name":"HERO9 Black","serial_number":"C3333"}})", "application/json");
    });
    s.Get("/gopro/media/list", [this](const httplib::Request&, httplib::Response& res) {
      nlohmann::json media = nlohmann::json::array();
      std::lock_guard lock(mutex_);
      // Files are grouped by folder in order of first appearance. Size and time go out as JSON
      // strings, not numbers.
      for (const auto& file : files_) {
        auto dir =
            std::find_if(media.begin(), media.end(), [&](const auto& d) { return d["d"] == file.folder; });
        if (dir == media.end()) {
          media.push_back({{"d", file.folder}, {"fs", nlohmann::json::array()}});
          // push_back may move the array's storage, so the iterator is taken afresh.
          dir = media.end() - 1;
        }
        (*dir)["fs"].push_back({{"n", file.name},
                                {"s", std::to_string(file.content.size())},
                                {"cre", std::to_string(file.seconds)}});
      }
      res.set_content(nlohmann::json{{"id", "1"}, {"media", media}}.dump(), "application/json");
    });
    s.Get(R"(/videos/DCIM/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string name;
      // The capture starts after /videos/DCIM/, so 100GOPRO/A.MP4 gives the bare folder name that
      // GoPro files carry.
      std::string folder = splitFolder(req.matches[1].str(), name);
      std::lock_guard lock(mutex_);
      serveFile(find(folder, name), res);
    });
    s.Get("/gopro/media/delete/file", [this](const httplib::Request& req, httplib::Response& res) {
      std::string name;
      std::string folder = splitFolder(req.get_param_value("path"), name);
      res.status = eraseAt(folder, name) ? 200 : 404;
    });
  } else {
    s.Get("/v1/props", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"errCode":200,"model":"RICOH GR III","serialNo":"00112233"})", "application/json");
    });
    s.Get("/v1/photos", [this](const httplib::Request&, httplib::Response& res) {
      nlohmann::json dirs = nlohmann::json::array();
      std::lock_guard lock(mutex_);
      // Only names are listed here; size and date come from the info request for each file.
      for (const auto& file : files_) {
        auto dir =
            std::find_if(dirs.begin(), dirs.end(), [&](const auto& d) { return d["name"] == file.folder; });
        if (dir == dirs.end()) {
          dirs.push_back({{"name", file.folder}, {"files", nlohmann::json::array()}});
          dir = dirs.end() - 1;
        }
        (*dir)["files"].push_back(file.name);
      }
      res.set_content(nlohmann::json{{"errCode", 200}, {"dirs", dirs}}.dump(), "application/json");
    });
    // A pattern must match the whole path and [^/]+ stops at a slash, so this route and the
    // download route below never claim the same request.
    s.Get(R"(/v1/photos/([^/]+)/([^/]+)/info)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const HttpCameraFile* file = find(req.matches[1].str(), req.matches[2].str());
      // infoMissing fails this request alone; the file is still listed and can be downloaded.
      if (!file || file->infoMissing) {
        res.status = 404;
        return;
      }
      res.set_content(nlohmann::json{{"size", file->content.size()}, {"datetime", file->datetime}}.dump(),
                      "application/json");
    });
    s.Get(R"(/v1/photos/([^/]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      serveFile(find(req.matches[1].str(), req.matches[2].str()), res);
    });
  }
  // Listening begins once every route is in place. As the last member, server_ is also destroyed
  // first, while the files and mutex its handlers use still exist.
  server_.start();
}

// Keeps a request as one line with ";" after each parameter, such as
// "/get_imglist.cgi?DIR=/DCIM;".
void HttpCameraStandIn::record(const httplib::Request& req) {
  std::string line = req.path;
  if (!req.params.empty()) {
    line += "?";
    for (const auto& [key, value] : req.params)
      line += key + "=" + value + ";";
  }
  std::lock_guard lock(mutex_);
  requests_.push_back(line);
}

bool HttpCameraStandIn::eraseAt(const std::string& folder, const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(files_.begin(), files_.end(),
                         [&](const auto& file) { return file.folder == folder && file.name == name; });
  if (it == files_.end()) return false;
  files_.erase(it);
  return true;
}

// Takes no lock: the caller must hold mutex_ for as long as it uses the pointer. Of two files with
// the same folder and name, the first is found.
const HttpCameraFile* HttpCameraStandIn::find(const std::string& folder, const std::string& name) const {
  for (const auto& file : files_)
    if (file.folder == folder && file.name == name) return &file;
  return nullptr;
}

// Null means that find had no match, so handlers can pass its result straight on.
void HttpCameraStandIn::serveFile(const HttpCameraFile* file, httplib::Response& res) const {
  if (!file) {
    res.status = 404;
    res.set_content("no such file", "text/plain");
    return;
  }
  res.set_content(file->content, "application/octet-stream");
}

std::vector<std::string> HttpCameraStandIn::remaining() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& file : files_)
    out.push_back(file.folder + "/" + file.name);
  return out;
}

// The copy is made under the lock, so a test can look through it while the server goes on
// recording.
std::vector<std::string> HttpCameraStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace ombrel::testing
