#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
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

  QStringList words() const { return words_; }

 Q_SIGNALS:
  void changed();

 private:
  PhraseOf phraseOf_;
  CopySecret copySecret_;
  Toast toast_;
  QStringList words_;
};

}  // namespace ombrel::settings
