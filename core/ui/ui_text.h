/*
 * Declares the object through which QML asks for formatted text and layout measures. The macros
 * register it as a singleton, so the QML engine supplies the instance and QML calls the methods on
 * the type name. The methods are const and announce no changes, so a QML binding runs again only
 * when something else it reads changes.
 */
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QFont>
#include <QObject>
#include <QVariantList>

class QQmlEngine;
class QJSEngine;

namespace ombrel {

// The kit's text and layout rules, callable from QML as the `Ui` singleton.
class Ui : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  Q_INVOKABLE QString middleText(const QString& text, const QFont& font, double width, int tail) const;
  // The answer also depends on the system clock, so a binding on this does not refresh merely
  // because time passes.
  Q_INVOKABLE QString relativeTime(double momentMs) const;
  Q_INVOKABLE QString percentText(double value) const;
  // Takes the number of a PhotoCommand; one outside the range gives an empty string.
  Q_INVOKABLE QString shortcutLabel(int command) const;
  // [{title, rows: [{keys, meaning}]}] of the "Keyboard shortcuts" list.
  Q_INVOKABLE QVariantList helpSections() const;
  Q_INVOKABLE bool sheetOpensAsDialog(double windowWidth) const;
  Q_INVOKABLE double sheetDialogMaxWidth(double constraintMaxWidth) const;
  Q_INVOKABLE double sheetPaneHeight(double windowHeight) const;
  Q_INVOKABLE double menuMinWidth() const;
  Q_INVOKABLE double menuMaxWidth(double textScale) const;
  Q_INVOKABLE double menuMaxHeight(double windowHeight) const;
  Q_INVOKABLE double choiceMenuLeft(double anchorRightX, double overlayWidth) const;
  Q_INVOKABLE bool promptIsCompact(double windowWidth, double windowHeight) const;
  Q_INVOKABLE double pageFrameSideInset(double availableWidth, double maxContentWidth) const;
  Q_INVOKABLE double appRowMinHeight(bool compact, bool twoLines) const;
  Q_INVOKABLE int appRowTitleLines(int titleLines, double textScale) const;
  Q_INVOKABLE int menuLabelLines(double textScale) const;
};

}  // namespace ombrel
