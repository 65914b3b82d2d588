#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ui/mnemonic_copy.h"

namespace ombrel::settings {

// The recovery phrase shown again: the words of the page's extra value, and their copy. The words live
// only while the page is open; they are never in its location or anywhere else.
class RecoveryKeyModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList words READ words NOTIFY changed)

 public:
  using PhraseOf = std::function<std::optional<std::string>(const std::string& pageKey)>;
  using Toast = std::function<void(std::string text, bool error)>;
  RecoveryKeyModel(PhraseOf phraseOf, CopySecret copySecret, Toast toast, QObject* parent = nullptr);

  // The page is being made: its words from the route's extra value.
  Q_INVOKABLE void prepare(const QVariantMap& page);
  Q_INVOKABLE void close();
  Q_INVOKABLE void copy();
  Q_INVOKABLE void printKit();

  // Prints the kit of these words; `pageOpen` tells, later, whether this page is still shown.
  using PrintKit = std::function<void(QStringList words, std::function<bool()> pageOpen)>;
  void setKit(PrintKit print, std::function<void()> closed);

  QStringList words() const { return words_; }

 Q_SIGNALS:
  void changed();

 private:
  PhraseOf phraseOf_;
  CopySecret copySecret_;
  Toast toast_;
  QStringList words_;
  PrintKit printKit_;
  std::function<void()> kitClosed_;
  // Counts the pages shown: a kit started under one knows when it closed.
  std::shared_ptr<int> shown_ = std::make_shared<int>(0);
};

}  // namespace ombrel::settings
