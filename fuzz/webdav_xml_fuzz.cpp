// Feeds arbitrary bytes to the readers of WebDAV answers: listings must stay inside their folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_storage/src/webdav/webdav_xml.h"

using namespace ombrel::storage;

namespace {

// Entries must be direct children: for "a/b" the path "a/b/c" passes, while "a/c" and "a/b/c/d"
// abort. An empty folder gives an empty prefix, so only the slash test limits the path.
void check(const std::vector<TreeEntry>& entries, const std::string& folder) {
  for (const auto& e : entries) {
    std::string prefix = folder.empty() ? "" : folder + "/";
    if (!e.path.starts_with(prefix)) std::abort();
    std::string name = e.path.substr(prefix.size());
    if (name.find('/') != std::string::npos) std::abort();
    if (!e.isFolder && !e.info) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrel::ByteView body(data, size);
  (void)parseQuota(body);
  (void)multistatusNamesFolder(body);
  for (const std::string folder : {"", "a/b"}) {
    // Each parse has its own try, so a body refused for one folder is still tried with the next.
    try {
      check(parseMultistatus(body, {"dav", "lib"}, folder), folder);
    } catch (const StoreException&) {
    }
  }
  try {
    check(parseMultistatus(body, {"uploads"}, "", true), "");
  } catch (const StoreException&) {
  }
  return 0;
}
