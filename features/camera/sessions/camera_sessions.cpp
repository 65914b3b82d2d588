/*
 * Four session classes reach cameras through one interface, and the factory at the end picks one
 * by kind. The three HTTP sessions build URLs on a base address, send them over a borrowed link
 * and pass the answers to parsers that return camera info and files; the PTP/IP session owns a
 * client instead. The answers() probes turn failures into false, while listings and downloads
 * report them as CameraLinkError. Call order matters: OM learns whether it can delete from the
 * listing, GoPro starts its keep-alive in info() and stops it in close(), and PTP/IP needs info()
 * before it can list, copy or delete.
 */
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "features/camera/sessions/camera_answers.h"
#include "features/camera/sessions/camera_session.h"

namespace ombrel::camera {

namespace {

using namespace std::chrono_literals;

// Empty unless the status is 200 and the body is a JSON object, so callers test this result
// instead of the status.
std::optional<Json> answerJson(const CameraAnswer& answer) {
  return CameraLink::json(answer);
}

// OM System and Olympus cameras: CGI requests whose answers are read one character per byte.
class OmSession final : public CameraSession {
 public:
  OmSession(CameraLink& link, CameraMatches matches, std::string base)
      : link_(link), matches_(std::move(matches)), base_(std::move(base)) {}

  // A camera that sends no model counts as not answering, because there is nothing to hold against
  // matches_. Any exception also ends as false, so a probe can be repeated freely while the camera
  // is out of reach.
  bool answers() override {
    try {
      CameraAnswer answer = link_.get(base_ + "/get_caminfo.cgi", 2s);
      if (answer.status != 200) return false;
      CameraInfo info = omCameraInfo(latin1Text(answer.bytes));
      return info.model && matches_(info);
    } catch (...) {
      return false;
    }
  }

  std::optional<CameraInfo> info() override {
    CameraAnswer answer = link_.get(base_ + "/get_caminfo.cgi", 15s);
    if (answer.status != 200) return std::nullopt;
    return omCameraInfo(latin1Text(answer.bytes));
  }

  // Walks exactly one level: the folders found in /DCIM, then the files inside them. Files lying
  // directly in /DCIM and folders inside folders are passed over. A failed top listing ends the
  // call with no_list, but a folder that answers with another status is skipped and the remaining
  // folders are still read.
  std::vector<CameraFile> listFiles() override {
    link_.get(base_ + "/switch_cammode.cgi?mode=play");
    // Refills the set that canDelete() reads, so before the first listing canDelete() is false
    // whatever the camera supports.
    commands_ = omCommandNames(latin1Text(link_.get(base_ + "/get_commandlist.cgi").bytes));
    CameraAnswer top = link_.get(base_ + "/get_imglist.cgi?DIR=/DCIM");
    if (top.status != 200) throw CameraLinkError(camera_texts::kNoCard, "no_list");
    std::vector<CameraFile> files;
    for (const OmEntry& folder : parseOmList(latin1Text(top.bytes))) {
      if (!folder.isFolder()) continue;
      CameraAnswer inner = link_.get(
          base_ + "/get_imglist.cgi?DIR=" + encodeCameraQueryValue(folder.folder + "/" + folder.name));
      if (inner.status != 200) continue;
      for (const OmEntry& entry : parseOmList(latin1Text(inner.bytes))) {
        if (entry.isFolder()) continue;
        CameraFile file = cameraFileFromOmEntry(entry);
        if (isCameraMediaExtension(file.extension())) files.push_back(std::move(file));
      }
    }
    return files;
  }

  bool canDelete() override { return commands_.count("exec_erase") > 0; }

  // The folder already begins with a slash, as in /DCIM/100OLYMP, so the encoded path is joined
  // straight to the base.
  uint64_t download(const CameraFile& file, const std::string& target) override {
    return link_.downloadTo(base_ + encodeCameraPath(CameraLink::pathOf(file)), target);
  }

  // The path must be escaped as a query value: with a bare ampersand, A&B.JPG would end the DIR
  // value after "A" and the request would name another file.
  bool remove(const CameraFile& file) override {
    return link_.get(base_ + "/exec_erase.cgi?DIR=" + encodeCameraQueryValue(CameraLink::pathOf(file)))
               .status == 200;
  }

  void switchOff() override {
    try {
      link_.get(base_ + "/exec_pwoff.cgi", 5s);
    } catch (...) {
      // A camera that is already off does not answer.
    }
  }

 private:
  CameraLink& link_;
  CameraMatches matches_;
  std::string base_;
  std::set<std::string> commands_;
};

// GoPro cameras: JSON answers on port 8080 and a keep-alive request every few seconds from `info` on.
class GoProSession final : public CameraSession {
 public:
  GoProSession(CameraLink& link, std::string base, std::chrono::milliseconds every)
      : link_(link), base_(std::move(base)), every_(every) {}
  // Destroying a std::thread that is still joinable terminates the program, so the thread is
  // joined here even if close() was not called.
  ~GoProSession() override { stopKeepAlive(); }

  // Sends one keep-alive and looks at the status alone. No model is compared, since this session
  // is given no CameraMatches.
  bool answers() override {
    try {
      return link_.get(base_ + "/gopro/camera/keep_alive", 2s).status == 200;
    } catch (...) {
      return false;
    }
  }

  // Starts the keep-alive before asking, so it also covers the requests that follow. The two paths
  // are tried in order; a link error, a non-JSON answer or one without a usable model moves on to
  // the next, and the result is empty when neither gives a model.
  std::optional<CameraInfo> info() override {
    startKeepAlive();
    for (const char* path : {"/gopro/camera/info", "/gp/gpControl/info"}) {
      try {
        auto json = answerJson(link_.get(base_ + path, 5s));
        if (!json) continue;
        if (auto info = goProInfo(*json)) return info;
      } catch (const CameraLinkError&) {
        // The next path may answer.
      }
    }
    return std::nullopt;
  }

  std::vector<CameraFile> listFiles() override {
    auto json = answerJson(link_.get(base_ + "/gopro/media/list", 30s));
    std::optional<std::vector<CameraFile>> files = json ? goProFiles(*json) : std::nullopt;
    // An answer that is not JSON and JSON without a media list end in the same error.
    if (!files) throw CameraLinkError(camera_texts::kNoCard, "no_list");
    return std::move(*files);
  }

  bool canDelete() override { return true; }

  // Here the folder has no leading slash, as in 100GOPRO, so the prefix supplies it.
  uint64_t download(const CameraFile& file, const std::string& target) override {
    return link_.downloadTo(base_ + "/videos/DCIM/" + encodeCameraPath(CameraLink::pathOf(file)), target);
  }

  bool remove(const CameraFile& file) override {
    return link_
               .get(base_ +
                    "/gopro/media/delete/file?path=" + encodeCameraQueryValue(CameraLink::pathOf(file)))
               .status == 200;
  }

  void close() override { stopKeepAlive(); }

 private:
  // One thread sends the keep-alive; it sleeps between requests, so at most one is ever in flight.
  void startKeepAlive() {
    // A second info() finds the thread joinable and leaves it running, which keeps the session at
    // one keep-alive thread.
    if (keepAlive_.joinable()) return;
    keepAlive_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!stopped_) {
        // The wait comes first, so the first request leaves one interval after the start. wait_for
        // gives the predicate's value: true means stop was asked for, false means the interval
        // passed. The interval counts from the end of the last request, so 20 ms with a 60 ms
        // answer makes about 80 ms from one request to the next.
        if (wake_.wait_for(lock, every_, [this] { return stopped_; })) return;
        // The mutex is released during the request so that stopKeepAlive() can set the flag
        // meanwhile. The request runs beside whatever the session's caller is doing, so link_ is
        // used from two threads.
        lock.unlock();
        try {
          link_.get(base_ + "/gopro/camera/keep_alive", 3s);
        } catch (...) {
          // A missed keep-alive is made up by the next one.
        }
        lock.lock();
      }
    });
  }

  // May be called repeatedly, and before any thread was started. The flag is set under the mutex
  // so the wake-up cannot fall between the thread's check and its wait. The mutex is released
  // before join(), because the thread needs it to finish; join() may have to wait for a request in
  // flight.
  void stopKeepAlive() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    if (keepAlive_.joinable()) keepAlive_.join();
  }

  CameraLink& link_;
  std::string base_;
  std::chrono::milliseconds every_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread keepAlive_;
};

// Ricoh GR cameras: JSON answers, one info request per listed file; nothing is deleted.
class RicohSession final : public CameraSession {
 public:
  RicohSession(CameraLink& link, CameraMatches matches, std::string base)
      : link_(link), matches_(std::move(matches)), base_(std::move(base)) {}

  bool answers() override {
    try {
      auto info = jsonCameraInfo(answerJson(link_.get(base_ + "/v1/props", 2s)));
      return info && info->model && matches_(*info);
    } catch (...) {
      return false;
    }
  }

  std::optional<CameraInfo> info() override {
    return jsonCameraInfo(answerJson(link_.get(base_ + "/v1/props")));
  }

  // Costs one request for the list and one more per candidate, so two candidates make three
  // requests. A candidate whose info is missing or unusable is left out, while an exception from
  // the link ends the whole listing.
  std::vector<CameraFile> listFiles() override {
    auto json = answerJson(link_.get(base_ + "/v1/photos"));
    auto candidates = json ? ricohCandidates(*json) : std::nullopt;
    if (!candidates) throw CameraLinkError(camera_texts::kNoCard, "no_list");
    std::vector<CameraFile> files;
    for (const auto& [folder, name] : *candidates) {
      auto info =
          answerJson(link_.get(base_ + "/v1/photos/" + encodeCameraPath(folder + "/" + name) + "/info"));
      if (auto file = ricohFile(folder, name, info)) files.push_back(std::move(*file));
    }
    return files;
  }

  bool canDelete() override { return false; }

  uint64_t download(const CameraFile& file, const std::string& target) override {
    return link_.downloadTo(base_ + "/v1/photos/" + encodeCameraPath(CameraLink::pathOf(file)), target);
  }

  bool remove(const CameraFile&) override { return false; }

 private:
  CameraLink& link_;
  CameraMatches matches_;
  std::string base_;
};

// Any PTP/IP camera, over one client from `info` to `close`.
class PtpIpSession final : public CameraSession {
 public:
  PtpIpSession(CameraMatches matches, std::optional<std::string> host, int port, std::vector<int> guid,
               const CameraAddresses& addresses)
      : matches_(std::move(matches)),
        host_(std::move(host)),
        port_(static_cast<uint16_t>(port)),
        guid_(std::move(guid)),
        gateway_(addresses.gateway),
        waits_(addresses.ptpip) {}
  // close() is harmless after an earlier close(), so the destructor can call it unconditionally.
  ~PtpIpSession() override { close(); }

  // Before info() there is no client, so a TCP connection that opens is enough; it is closed at
  // once, without a handshake and without asking matches_. Once a client is held, the probe goes
  // through that connection instead. The leading :: picks the system call over this class's own
  // close().
  bool answers() override {
    try {
      if (client_) return client_->responds(4s);
      auto address = findAddress();
      if (!address) return false;
      ::close(connectTcp(*address, port_, 2s));
      return true;
    } catch (...) {
      return false;
    }
  }

  std::optional<CameraInfo> info() override {
    auto address = findAddress();
    if (!address)
      throw CameraLinkError("The camera's address is not known. Type it in under the camera's settings.",
                            "no_host");
    // The client stays local until open() succeeds, so a non-null client_ means an opened
    // connection. Each failure path closes it before the error is translated.
    auto client = std::make_unique<PtpIpClient>(*address, port_, guid_, waits_);
    try {
      device_ = client->open();
    } catch (const PtpIpError& error) {
      client->close();
      const std::string& kind = error.kind();
      if (kind == "unreachable" || kind == "timeout" || kind == "closed")
        throw CameraLinkError("The camera did not answer at its address.", kind);
      if (kind == "busy")
        throw CameraLinkError("The camera is busy, perhaps with another connection.", "busy");
      throw CameraLinkError(kRefusedText, kind);
    } catch (const std::exception&) {
      client->close();
      throw CameraLinkError("The camera did not answer at its address.", "failure");
    }
    // Stored before the match check, so after an other_camera error the connection is still held
    // and ends with close() or the destructor.
    client_ = std::move(client);
    CameraInfo info{ptpCameraName(device_->manufacturer, device_->model),
                    device_->serialNumber.empty() ? std::nullopt : std::optional(device_->serialNumber)};
    if (!matches_(info)) throw CameraLinkError("Another camera answered at this address.", "other_camera");
    return info;
  }

  std::vector<CameraFile> listFiles() override {
    if (!client_) throw CameraLinkError(camera_texts::kStoppedAnswering, "closed");
    try {
      std::vector<CameraFile> files;
      for (uint32_t storage : client_->storageIds()) {
        // Objects are sorted into folders and files first, and parents are looked up afterwards,
        // because a file's handle may come before its folder's. Both collections are per storage.
        std::map<uint32_t, std::string> folders;
        std::vector<PtpObjectInfo> objects;
        for (uint32_t handle : client_->objectHandles(storage)) {
          PtpObjectInfo object = client_->objectInfo(handle);
          if (object.format == ptp::kAssociation)
            folders[object.handle] = object.fileName;
          else
            objects.push_back(std::move(object));
        }
        for (const PtpObjectInfo& object : objects) {
          if (object.fileName.empty() || object.fileName.find('/') != std::string::npos ||
              object.fileName[0] == '.')
            continue;
          CameraFile file;
          auto parent = folders.find(object.parent);
          // A file without a known parent folder gets the storage number in decimal as its folder:
          // storage 0x00020001 gives "131073". Just the direct parent's name is used, not the
          // chain above it.
          file.folder = parent != folders.end() ? parent->second : std::to_string(storage);
          file.name = object.fileName;
          // The marker for an unknown length becomes -1, so it is not taken for a real size.
          file.size = object.size == ptp::kUnknownLength ? -1 : static_cast<int64_t>(object.size);
          file.takenAt = object.captured;
          file.stamp = object.captured ? ptpDateStamp(*object.captured) : "";
          file.order = object.captured ? media::localToEpochMs(*object.captured) : 0;
          file.handle = object.handle;
          if (isCameraMediaExtension(file.extension())) files.push_back(std::move(file));
        }
      }
      return files;
    } catch (const PtpIpError& error) {
      throw CameraLinkError("The camera did not show its card.", error.kind());
    }
  }

  // Rests on what the camera reported in info(), which is kept after close(); remove() therefore
  // checks client_ separately.
  bool canDelete() override { return device_ && device_->operationsSupported.count(ptp::kDeleteObject) > 0; }

  // The data goes to a neighbouring .part file that is renamed once complete, so a broken transfer
  // does not leave a partial file under the target name. Each handler deletes the part before
  // throwing. Link errors keep their kind, protocol errors pass theirs on, and other standard
  // exceptions, such as a failed rename, become "file".
  uint64_t download(const CameraFile& file, const std::string& target) override {
    if (!file.handle) throw CameraLinkError(camera_texts::kStoppedAnswering, "handle");
    const std::string part = target + ".part";
    try {
      if (!client_) throw CameraLinkError(camera_texts::kStoppedAnswering, "closed");
      uint64_t count = client_->getObject(*file.handle, part);
      std::filesystem::rename(part, target);
      return count;
    } catch (const CameraLinkError&) {
      ::unlink(part.c_str());
      throw;
    } catch (const PtpIpError& error) {
      ::unlink(part.c_str());
      throw CameraLinkError(camera_texts::kStoppedAnswering, error.kind());
    } catch (const std::exception&) {
      ::unlink(part.c_str());
      throw CameraLinkError(camera_texts::kStoppedAnswering, "file");
    }
  }

  // False covers a missing handle, a camera without the delete operation and a refusal by the
  // camera; a closed session throws instead.
  bool remove(const CameraFile& file) override {
    if (!file.handle || !canDelete()) return false;
    if (!client_) throw CameraLinkError(camera_texts::kStoppedAnswering, "closed");
    try {
      client_->deleteObject(*file.handle);
      return true;
    } catch (const PtpIpError&) {
      return false;
    }
  }

  void close() override {
    // Moving the pointer out empties client_ first, so a second call does nothing.
    if (auto client = std::move(client_)) client->close();
  }

 private:
  static constexpr const char* kRefusedText =
      "The camera did not take the connection. Check that it is waiting for a computer, and confirm Ombrel "
      "on "
      "its screen if it asks.";

  // A typed host wins over the router's address. A host of blanks counts as none: both searches
  // return npos, the first erase removes everything, and npos + 1 wraps to 0 for the second. For "
  // cam " the first erase leaves "cam " and the second "cam". The router is asked anew on each
  // call that gets that far.
  std::optional<std::string> findAddress() {
    if (host_) {
      std::string trimmed = *host_;
      trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
      trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
      if (!trimmed.empty()) return trimmed;
    }
    if (!gateway_) return std::nullopt;
    try {
      auto router = gateway_();
      if (router && !router->empty()) return router;
    } catch (...) {
      // No router address: the camera cannot be found.
    }
    return std::nullopt;
  }

  CameraMatches matches_;
  std::optional<std::string> host_;
  uint16_t port_;
  std::vector<int> guid_;
  std::function<std::optional<std::string>()> gateway_;
  PtpIpWaits waits_;
  std::unique_ptr<PtpIpClient> client_;
  std::optional<PtpDeviceInfo> device_;
};

}  // namespace

// The HTTP sessions keep a reference to link, so it must outlive them; the PTP/IP session does not
// use it. Host, port and GUID matter to PTP/IP alone, whose port defaults to the standard 15740.
// The null result is for a value outside the four kinds.
std::unique_ptr<CameraSession> makeCameraSession(CameraKind kind, CameraLink& link, CameraMatches matches,
                                                 std::optional<std::string> host, std::optional<int> port,
                                                 std::vector<int> guid, const CameraAddresses& addresses) {
  switch (kind) {
    case CameraKind::om:
      return std::make_unique<OmSession>(link, std::move(matches), addresses.om);
    case CameraKind::gopro:
      return std::make_unique<GoProSession>(link, addresses.gopro, addresses.goProKeepAlive);
    case CameraKind::ricoh:
      return std::make_unique<RicohSession>(link, std::move(matches), addresses.ricoh);
    case CameraKind::ptpip:
      return std::make_unique<PtpIpSession>(std::move(matches), std::move(host), port.value_or(15740),
                                            std::move(guid), addresses);
  }
  return nullptr;
}

}  // namespace ombrel::camera
