/*
 * Runs real WebDAV servers (Apache, nginx, rclone) as child processes on loopback ports for tests.
 * Each server class picks a port, prepares its folders and configuration in a temporary directory,
 * and then creates a ServerProcess, whose constructor returns only once the port accepts
 * connections. Apache and nginx share a base that writes the password file and settles who owns
 * the folders; their constructors finish the configuration before they call start(). The processes
 * must stay in the foreground, because stopping works on the pid that was spawned.
 */
#include "testing/src/webdav_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core_base/src/base64.h"
#include "core_base/src/bytes.h"

extern char** environ;

namespace ombrel::testing {

namespace {

// An accepted connection is the whole test: nothing is sent, so this tells that something listens,
// not that it answers requests properly.
bool portAnswers(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A password file in the {SHA} form that Apache and nginx both read; the password is taken byte
// for byte.
void writeUsers(const std::filesystem::path& file, const std::string& user, const std::string& password) {
  // The {SHA} form holds the base64 of the raw 20-byte digest, not of its hexadecimal text.
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest);
  std::ofstream(file) << user << ":{SHA}" << base64Encode(ByteView(digest, sizeof digest)) << "\n";
}

// Run as root, the servers' workers switch to www-data: the folders must be theirs. True when
// they were handed over.
bool handToWorkers(const std::vector<std::filesystem::path>& folders) {
  // Only root may give the folders away. For another user the servers run under that same user,
  // and the configurations leave out their user line.
  if (::geteuid() != 0) return false;
  passwd* pw = ::getpwnam("www-data");
  if (!pw) return false;
  for (const auto& p : folders) {
    (void)::chown(p.c_str(), pw->pw_uid, pw->pw_gid);
    ::chmod(p.c_str(), 0755);
  }
  return true;
}

// The search goes on behind the inserted text, so a replacement that itself contains the
// placeholder is not expanded again and cannot loop forever.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the kernel choose; getsockname then reads the choice back, in network byte order.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// An absolute path is checked directly; a bare name is looked up folder by folder.
bool haveProgram(const std::string& name) {
  if (name.starts_with("/")) return ::access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // Servers often live in the sbin folders, which an ordinary user's PATH may lack. With PATH
  // unset, the search covers /usr/bin, /bin, /usr/sbin and /sbin in that order.
  dirs += ":/usr/sbin:/sbin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty entry, as in "/a::/b", is skipped rather than taken as the current folder.
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return false;
}

// Spawns the program with its output going to the log, then polls until the port answers. An early
// exit or 20 seconds of silence throws with the log's text in the message.
ServerProcess::ServerProcess(std::vector<std::string> argv, std::vector<std::string> env, int port,
                             const std::string& logPath) {
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e)
    environment.emplace_back(*e);
  for (auto& e : env)
    environment.push_back(e);
  // Pointers are taken only after the last string is in: a growing vector moves its strings, which
  // would leave earlier pointers dangling.
  std::vector<char*> envp;
  for (auto& e : environment)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in this order in the child: standard output opens the log first, and standard
  // error then becomes a duplicate of it, so both append to one file.
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("could not start " + argv[0]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!portAnswers(port)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // This waitpid has already reaped the child, so the pid must not be signalled or waited for
      // again.
      pid_ = -1;
      throw std::runtime_error(argv[0] + " ended at start: " + readFile(logPath));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // A constructor that throws gets no destructor call, so the child has to be ended here.
      stop();
      throw std::runtime_error(argv[0] + " did not listen: " + readFile(logPath));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ServerProcess::~ServerProcess() {
  stop();
}

// Asks with SIGTERM and polls for up to 10 seconds, then forces the end with SIGKILL and reaps the
// child. Resetting the pid makes a further call do nothing.
void ServerProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

DavFolderServer::DavFolderServer(std::string password)
    : port_(freeLoopbackPort()), password_(std::move(password)) {
  data_ = dir_ / "data";
  std::filesystem::create_directories(data_);
  // The folders must exist before handToWorkers changes their owner, and its result decides
  // whether a configuration names www-data.
  std::filesystem::create_directories(runDir());
  writeUsers(usersFile(), user_, password_);
  workersOwnFolders_ = handToWorkers({dir_.path(), data_, runDir()});
}

// Kept apart from the constructor because a derived class first writes a configuration that needs
// the port and folders set up there.
void DavFolderServer::start(std::vector<std::string> argv) {
  process_ = std::make_unique<ServerProcess>(std::move(argv), std::vector<std::string>{}, port_,
                                             (dir_ / "console.log").string());
}

std::string DavFolderServer::rootUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/dav/";
}

bool ApacheWebDav::available() {
  return haveProgram("/usr/sbin/apache2") && ::access("/usr/lib/apache2/modules/mod_dav_fs.so", R_OK) == 0;
}

// Leading and trailing blanks and a colon are part of the password.
ApacheWebDav::ApacheWebDav() : DavFolderServer(" pa:ss wörd ") {
  const std::string modules = "/usr/lib/apache2/modules/";
  std::ofstream conf(dir_ / "httpd.conf");
  conf << "ServerRoot " << dir_.path().string() << "\n"
       << "ServerName 127.0.0.1\n"
       << "Listen 127.0.0.1:" << port_ << "\n"
       << "PidFile " << (runDir() / "httpd.pid").string() << "\n"
       << "ErrorLog " << (runDir() / "error.log").string() << "\n"
       << "LogLevel warn\n"
       << "LogFormat \"%m %U %>s\" requests\n"
       << "CustomLog " << accessLog().string() << " requests\n"
       << "Mutex file:" << runDir().string() << " default\n"
       << (workersOwnFolders() ? "User www-data\nGroup www-data\n" : "");
  // Each name gives both the module's identifier and its file: "dav" becomes "LoadModule
  // dav_module" with mod_dav.so.
  for (const char* m : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
                        "alias", "dav", "dav_fs"}) {
    conf << "LoadModule " << m << "_module " << modules << "mod_" << m << ".so\n";
  }
  conf << "DavLockDB " << (runDir() / "davlock").string() << "\n"
       << "DocumentRoot " << data_.string() << "\n"
       << "Alias /dav " << data_.string() << "\n"
       << "<Directory " << data_.string() << ">\n"
       << "  Dav On\n  AuthType Basic\n  AuthName ombrel\n"
       << "  AuthUserFile " << usersFile().string() << "\n"
       << "  Require valid-user\n  Options None\n  AllowOverride None\n"
       << "</Directory>\n";
  // Closing flushes the buffered text, which Apache reads as soon as it starts.
  conf.close();
  // FOREGROUND keeps Apache from detaching, so the spawned pid remains the server that stop()
  // signals.
  start({"/usr/sbin/apache2", "-f", (dir_ / "httpd.conf").string(), "-DFOREGROUND"});
}

bool NginxWebDav::available() {
  return haveProgram("/usr/sbin/nginx") &&
         ::access("/usr/lib/nginx/modules/ngx_http_dav_ext_module.so", R_OK) == 0;
}

NginxWebDav::NginxWebDav() : DavFolderServer("nginx pa:ss") {
  std::string conf = readFile(std::string(OMBREL_SOURCE_DIR) + "/testing/nginx_webdav.conf");
  if (conf.empty()) throw std::runtime_error("testing/nginx_webdav.conf is missing");
  // The closing @ keeps this placeholder from matching inside @USERS@, so the two do not depend on
  // their order.
  replaceAll(conf, "@USER@", workersOwnFolders() ? "user www-data www-data;" : "");
  replaceAll(conf, "@RUN@", runDir().string());
  replaceAll(conf, "@DATA@", data_.string());
  replaceAll(conf, "@USERS@", usersFile().string());
  replaceAll(conf, "@PORT@", std::to_string(port_));
  // The temporary stream is destroyed at the end of the statement, so the file is complete before
  // nginx opens it.
  std::ofstream(dir_ / "nginx.conf") << conf;
  start({"/usr/sbin/nginx", "-p", dir_.path().string(), "-c", (dir_ / "nginx.conf").string(), "-e",
         (runDir() / "error.log").string()});
}

bool RcloneWebDav::available() {
  return haveProgram("rclone");
}

RcloneWebDav::RcloneWebDav() : port_(freeLoopbackPort()) {
  std::filesystem::create_directories(dir_ / "data");
  // An empty file for --config to name keeps the user's own rclone settings out of the test.
  std::ofstream(dir_ / "rclone.conf") << "";
  process_ = std::make_unique<ServerProcess>(
      std::vector<std::string>{"rclone", "serve", "webdav", (dir_ / "data").string(), "--addr",
                               "127.0.0.1:" + std::to_string(port_), "--user", user_, "--pass", password_,
                               "--config", (dir_ / "rclone.conf").string()},
      std::vector<std::string>{}, port_, (dir_ / "console.log").string());
}

// rclone serves the data folder at the root, so there is no /dav/ prefix as with the other two
// servers.
std::string RcloneWebDav::rootUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

}  // namespace ombrel::testing
