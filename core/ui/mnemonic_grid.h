#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

namespace ombrel {

// How the numbered words of a recovery phrase fill a width: columns of equal width, the words running
// down the first column and then the next, shrunk rather than wrapped when a word is too wide.
struct MnemonicGridLayout {
  int columns = 3;
  int rows = 0;
  double numberColumn = 24;
  double wordPixelSize = 16;
};

// The width of the number column at a text scale.
double mnemonicNumberColumn(double textScale);
// `widestWord` is the widest word laid out once on one line at `wordPixelSize`.
MnemonicGridLayout mnemonicGridLayout(int wordCount, double widestWord, double width, double textScale,
                                      double wordPixelSize);

// The layout for QML: {columns, rows, numberColumn, wordPixelSize}.
class MnemonicGridRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE QVariantMap layout(int wordCount, double widestWord, double width, double textScale,
                                 double wordPixelSize) const;
};

}  // namespace ombrel
