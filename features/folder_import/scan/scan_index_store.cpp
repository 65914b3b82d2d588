#include "features/folder_import/scan/scan_index_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core_base/src/json.h"

namespace ombrel::folder_import {
namespace {

bool validUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint32_t point = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      point = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      point = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      point = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
        (point >= 0xD800 && point <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write scan index");
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string fileSignature(int64_t sizeBytes, int64_t modifiedMs) {
  return std::to_string(sizeBytes) + ":" + std::to_string(modifiedMs);
}

ScanIndexStore::ScanIndexStore(std::filesystem::path supportDir)
    : dir_(std::move(supportDir) / "macos_scan_index") {}

std::filesystem::path ScanIndexStore::fileOf(const std::string& folderId) const {
  // The id names a file of our own folder: nothing that could leave it.
  if (folderId.empty() || folderId == "." || folderId == ".." || folderId.find('/') != std::string::npos ||
      folderId.find('\0') != std::string::npos)
    throw std::invalid_argument("folder id is not a plain name");
  return dir_ / (folderId + ".json");
}

ScanIndex ScanIndexStore::read(const std::string& folderId) const {
  ScanIndex index;
  std::ifstream in(fileOf(folderId), std::ios::binary);
  if (!in) return index;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return index;
  // A plain (sorted) JSON object: the ordered kind looks keys up one by one, which a folder of 100,000 files
  // cannot afford.
  auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return index;
  index.reserve(json.size());
  for (auto it = json.begin(); it != json.end(); ++it)
    if (it.value().is_string()) index.emplace(it.key(), it.value().get<std::string>());
  return index;
}

void ScanIndexStore::write(const std::string& folderId, const ScanIndex& index) const {
  auto file = fileOf(folderId);
  std::error_code error;
  std::filesystem::create_directories(dir_, error);
  if (error) throw std::system_error(error, "create scan index folder");
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [path, signature] : index)
    if (validUtf8(path)) json.emplace(path, signature);
  std::string text = json.dump();
  auto temp = file;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open scan index");
  try {
    writeAll(fd, text);
    if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), "flush scan index");
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (::rename(temp.c_str(), file.c_str()) != 0)
    throw std::system_error(errno, std::generic_category(), "replace scan index");
}

}  // namespace ombrel::folder_import
