/*
 * Serves the viewer's page and worker from the Qt resources built into the program, and their
 * digests by object key.
 */
#include "features/links/viewer/link_viewer_assets.h"

#include <QCryptographicHash>
#include <QFile>
#include <stdexcept>

namespace ombrel {

namespace {

Bytes resource(const char* path) {
  QFile file(QString::fromUtf8(path));
  // A resource that cannot be opened throws, so it is never taken for an empty page. For
  // linkViewerDigest this differs from an unknown key, which gives no value and reads nothing.
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("missing resource ") + path);
  QByteArray bytes = file.readAll();
  return Bytes(bytes.begin(), bytes.end());
}

}  // namespace

std::pair<Bytes, Bytes> linkViewerAssets() {
  return {resource(":/assets/link_viewer/viewer.html"), resource(":/assets/link_viewer/viewer-sw.js")};
}

std::optional<std::string> linkViewerDigest(const std::string& objectKey) {
  const char* path = nullptr;
  if (objectKey == "links/viewer.html") path = ":/assets/link_viewer/viewer.html";
  if (objectKey == "links/viewer-sw.js") path = ":/assets/link_viewer/viewer-sw.js";
  if (!path) return std::nullopt;
  Bytes bytes = resource(path);
  // The view only borrows the buffer, so bytes has to live until the hash is done.
  QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
      QCryptographicHash::Sha256);
  return digest.toHex().toStdString();
}

}  // namespace ombrel
