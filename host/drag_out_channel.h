#pragma once

#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/channel/method_channel.h"

class QDrag;

namespace ombrel {

// One file a drag offers: its id in the library and the name it goes out under.
struct OfferedFile {
  std::string id;
  std::string name;
};

// The files of a drag out as the desktop sees them: a file list that exists only once a drop target asks
// for it. Then a new folder is made under the opened folder and the app is asked to write each file
// there; the list names the files it wrote. Asked again, the same list is given.
class PromisedFileList : public QMimeData {
 public:
  // The longest the desktop waits for the files of one drop.
  static constexpr std::chrono::minutes kWriteLimit{10};

  PromisedFileList(ChannelRegistry& registry, std::filesystem::path openedFolder,
                   std::vector<OfferedFile> files);

  QStringList formats() const override;
  bool hasFormat(const QString& mimeType) const override;
  // The folder the files went to; empty before a drop target asked.
  const std::filesystem::path& folder() const { return folder_; }

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

 private:
  QList<QUrl> writeFiles() const;

  ChannelRegistry& registry_;
  std::filesystem::path opened_;
  std::vector<OfferedFile> files_;
  mutable std::filesystem::path folder_;
  mutable std::optional<QList<QUrl>> written_;
  mutable bool writing_ = false;
};

// com.qorv_apps.ombrel/drag_out: "start" begins the desktop's drag of promised files, and "ended" tells the
// app when it is over.
class DragOutChannel : public QObject {
 public:
  // Runs the drag to its end (QDrag::exec by default); tests stand in for the desktop.
  using Runner = std::function<void(QDrag&)>;

  DragOutChannel(ChannelRegistry& registry, std::filesystem::path openedFolder, QObject* source,
                 Runner runner = {});
  ~DragOutChannel() override;

  bool dragging() const { return dragging_; }

 private:
  void handle(const MethodCall& call, const ChannelResult& result);
  void run(std::vector<OfferedFile> files, QImage preview);

  MethodChannel channel_;
  std::filesystem::path opened_;
  QPointer<QObject> source_;
  Runner runner_;
  bool dragging_ = false;
};

}  // namespace ombrel
