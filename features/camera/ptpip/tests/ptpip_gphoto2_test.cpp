// Debian's gphoto2, a PTP/IP peer written by others, lists and fetches from the stand-in camera on
// PTP/IP's own port: the stand-in the client tests trust speaks the protocol, not only our reading of it.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

#include "testing/src/cameras/ptpip_stand_in.h"
#include "testing/src/temp_dir.h"

namespace ombrel::camera::gphoto2_test {

namespace fs = std::filesystem;
using testing::PtpIpStandIn;
using testing::PtpStandInObject;
using testing::PtpStandInScript;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A network namespace of this process with only its loopback, up: port 15740 is ours alone and nothing
// leaves the machine. Threads and children started afterwards share it.
bool enterPrivateNetwork(std::string& why) {
  if (::unshare(CLONE_NEWNET) != 0) {
    why = std::string("no network namespace: ") + std::strerror(errno);
    return false;
  }
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  if (!up) why = std::string("loopback stays down: ") + std::strerror(errno);
  if (fd >= 0) ::close(fd);
  return up;
}

struct ToolRun {
  int status = -1;
  std::string output;
};

// gphoto2 with `arguments`, in `dir`, its settings kept there too; it gets a minute, then it is a failure.
ToolRun gphoto2(const fs::path& dir, const std::string& arguments) {
  const fs::path log = dir / "gphoto2.log";
  const std::string command = "cd '" + dir.string() + "' && TZ=UTC HOME='" + dir.string() +
                              "' timeout 60 gphoto2 --camera 'PTP/IP Camera' --port ptpip:127.0.0.1 " +
                              arguments + " > '" + log.string() + "' 2>&1 < /dev/null";
  ToolRun run;
  run.status = std::system(command.c_str());
  run.output = readFile(log);
  return run;
}

// Content that does not repeat within a data packet, so a piece out of place shows.
std::string content(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// Two cards: folders on the first, a photo at the second's root; one photo spans several data packets.
PtpStandInScript twoCards() {
  PtpStandInScript script;
  script.port = 15740;
  script.storages = {0x00010001, 0x00020001};
  script.objects.push_back({.handle = 1, .format = 0x3001, .name = "DCIM"});
  script.objects.push_back({.handle = 2, .format = 0x3001, .parent = 1, .name = "100STAND"});
  script.objects.push_back({.handle = 3,
                            .parent = 2,
                            .name = "IMG_0001.JPG",
                            .captureDate = "20240305T070809",
                            .data = content(700'001, 1)});
  script.objects.push_back({.handle = 4,
                            .format = 0x300D,  // MPEG
                            .parent = 2,
                            .name = "MVI_0002.MOV",
                            .captureDate = "20240305T071000",
                            .data = content(1'000, 2)});
  script.objects.push_back({.handle = 5,
                            .storage = 0x00020001,
                            .name = "IMG_0003.JPG",
                            .captureDate = "20240306T080000",
                            .data = content(12, 3)});
  return script;
}

TEST(PtpIpGphoto2, ListsAndFetchesEveryFileOfTheStandIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private network namespace needs root";
  if (std::system("command -v gphoto2 >/dev/null 2>&1") != 0) GTEST_SKIP() << "gphoto2 is not installed";
  std::string why;
  if (!enterPrivateNetwork(why)) GTEST_SKIP() << why;

  const PtpStandInScript script = twoCards();
  PtpIpStandIn camera(script);
  ASSERT_EQ(camera.port(), 15740);
  testing::TempDir dir;

  // Each storage as "[Storage n]" and its lines; each file as "#1  IMG_0001.JPG  rd  684 KB image/jpeg
  // 1709622489" (its capture time read as UTC) under "... in folder '/store_00010001/DCIM/100STAND'.".
  ToolRun listing = gphoto2(dir.path(), "--storage-info --list-files");
  ASSERT_EQ(listing.status, 0) << listing.output;
  std::vector<std::string> storages;
  std::map<std::string, std::string> listed;
  const std::regex storageLine(R"(^basedir=(\S+))");
  const std::regex folderLine(R"(in folder '([^']*)')");
  const std::regex fileLine(R"(^#\d+\s+(\S+)\s+\S+\s+\d+ KB (\S+) (\d+))");
  std::istringstream lines(listing.output);
  std::string folder;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, storageLine)) storages.push_back(match[1]);
    if (std::regex_search(line, match, folderLine)) folder = match[1];
    if (std::regex_search(line, match, fileLine))
      listed[match[1]] = folder + " " + match[2].str() + " " + match[3].str();
  }
  EXPECT_EQ(storages, (std::vector<std::string>{"/store_00010001", "/store_00020001"})) << listing.output;
  EXPECT_EQ(listed, (std::map<std::string, std::string>{
                        {"IMG_0001.JPG", "/store_00010001/DCIM/100STAND image/jpeg 1709622489"},
                        {"MVI_0002.MOV", "/store_00010001/DCIM/100STAND video/quicktime 1709622600"},
                        {"IMG_0003.JPG", "/store_00020001 image/jpeg 1709712000"}}))
      << listing.output;

  const fs::path fetched = dir / "fetched";
  fs::create_directories(fetched);
  ToolRun all = gphoto2(fetched, "--get-all-files");
  ASSERT_EQ(all.status, 0) << all.output;
  for (const PtpStandInObject& object : script.objects) {
    if (object.format == 0x3001) continue;
    EXPECT_EQ(readFile(fetched / object.name), object.data) << object.name << "\n" << all.output;
  }

  // One file by its folder and its number in that folder, as a user picks it from the listing.
  const fs::path one = dir / "one";
  fs::create_directories(one);
  ToolRun single = gphoto2(one, "--folder /store_00020001 --get-file 1");
  ASSERT_EQ(single.status, 0) << single.output;
  EXPECT_EQ(readFile(one / "IMG_0003.JPG"), script.objects[4].data) << single.output;

  auto seen = camera.seen();
  EXPECT_TRUE(seen.deleted.empty()) << "a listing and a fetch delete nothing";
  EXPECT_EQ(std::count(seen.operations.begin(), seen.operations.end(), 0x1002),
            std::count(seen.operations.begin(), seen.operations.end(), 0x1003))
      << "every session it opened it closed";
}

}  // namespace ombrel::camera::gphoto2_test
