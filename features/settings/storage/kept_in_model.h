#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <string>

#include "core/container/provider_container.h"
#include "features/settings/storage/kept_in_row.h"

// The kept-in row of a file's info sheet: the stores that keep it and where its copies move.
namespace ombrel::settings::storage {

class KeptInModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  // The "Kept in" sentence as spans ({kind: "text"|"dot", text, colour, diameter}); empty: "In no store yet".
  Q_PROPERTY(QVariantList sentence READ sentence NOTIFY changed)
  Q_PROPERTY(QStringList lines READ lines NOTIFY changed)

 public:
  KeptInModel(std::function<std::string(int64_t)> formatDay, std::function<int64_t()> now,
              QObject* parent = nullptr);

  // Several stores, the stores and the file's placement; a missing one leaves the row empty.
  void setState(bool severalStores, const std::optional<stores::LibraryStores>& stores,
                const std::optional<stores::FilePlacement>& placement);

  bool shown() const { return shown_; }
  QVariantList sentence() const { return sentence_; }
  QStringList lines() const { return lines_; }

  // The row's "Change" button.
  Q_INVOKABLE void change();
  void onChange(std::function<void()> change) { change_ = std::move(change); }
  void keep(std::shared_ptr<void> held) { held_.push_back(std::move(held)); }

 Q_SIGNALS:
  void changed();

 private:
  std::function<std::string(int64_t)> formatDay_;
  std::function<int64_t()> now_;
  std::function<void()> change_;
  bool shown_ = false;
  QVariantList sentence_;
  QStringList lines_;
  std::vector<std::shared_ptr<void>> held_;
};

// Makes the row's model for the file the info sheet shows.
class KeptInRows : public QObject {
  Q_OBJECT
 public:
  explicit KeptInRows(std::function<KeptInModel*(const std::string& fileId)> make) : make_(std::move(make)) {}
  Q_INVOKABLE QObject* forFile(const QString& fileId);

 private:
  std::function<KeptInModel*(const std::string& fileId)> make_;
};

}  // namespace ombrel::settings::storage
