#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <vector>

#include "core/ui/dialog_rules.h"

namespace ombrel {

// The role of a dialog's button, set as an attached property: `DialogRole.kind: DialogRole.Action`.
class DialogRole : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("attached only")
  QML_ATTACHED(DialogRole)
  Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY roleChanged)
  Q_PROPERTY(bool destructive READ destructive WRITE setDestructive NOTIFY roleChanged)
  Q_PROPERTY(QString hint READ hint NOTIFY roleChanged)

 public:
  enum Kind { None, Action, Cancel, Option };
  Q_ENUM(Kind)

  explicit DialogRole(QObject* parent = nullptr) : QObject(parent) {}
  static DialogRole* qmlAttachedProperties(QObject* object) { return new DialogRole(object); }

  Kind kind() const { return kind_; }
  void setKind(Kind kind);
  bool destructive() const { return destructive_; }
  void setDestructive(bool destructive);
  // The key named in the button's tooltip.
  QString hint() const;
  // The tooltip of a button labelled `label`: "Delete (Ctrl+Return)".
  Q_INVOKABLE QString tooltip(const QString& label) const;

  static DialogRole* of(QQuickItem* item);

 Q_SIGNALS:
  void roleChanged();

 private:
  Kind kind_ = None;
  bool destructive_ = false;
};

// The keys of every dialog and sheet: Return presses the default button, Ctrl+Return the main action
// even when destructive, Escape and Ctrl+. cancel, digits pick visible options, held Return presses once.
class DialogKeys : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* content READ content WRITE setContent NOTIFY contentChanged)
  Q_PROPERTY(bool dismissible READ dismissible WRITE setDismissible NOTIFY dismissibleChanged)
  Q_PROPERTY(bool current READ current WRITE setCurrent NOTIFY currentChanged)

 public:
  explicit DialogKeys(QObject* parent = nullptr) : QObject(parent) {}

  QQuickItem* content() const { return content_; }
  void setContent(QQuickItem* content);
  bool dismissible() const { return dismissible_; }
  void setDismissible(bool dismissible);
  bool current() const { return current_; }
  void setCurrent(bool current);

  // A key the focused control passed on; true when the dialog used it.
  Q_INVOKABLE bool handleKey(int key, int modifiers, bool autoRepeat, const QString& text);
  // The first focus: the first editable field, else the default button, else the dialog itself.
  Q_INVOKABLE void focusStart();
  // The options in the order the digits pick them.
  Q_INVOKABLE QList<QQuickItem*> numberedOptions() const;
  Q_INVOKABLE QQuickItem* defaultItem() const;
  // Two plain buttons of a prompt become Cancel and the action; anything else is kept as given.
  Q_INVOKABLE void normaliseActions(int count, QQuickItem* first, QQuickItem* second) const;

 Q_SIGNALS:
  void contentChanged();
  void dismissibleChanged();
  void currentChanged();
  // Closed by the keys without a value (no cancel control, dismissible barrier).
  void dismissed();

 private:
  struct Found {
    std::vector<QQuickItem*> items;
    std::vector<RoleEntry> entries;
  };
  Found roles() const;
  QQuickItem* focusItem() const;
  void press(QQuickItem* item) const;
  bool cancel();

  QPointer<QQuickItem> content_;
  bool dismissible_ = true;
  bool current_ = true;
};

// The same keys for a date or time picker, whose buttons carry no roles: they are found by their labels.
// Escape and Ctrl+. press "Cancel" (or "Close"), Ctrl+Return presses "OK" or "Save", Return presses the
// focused control, a calendar day then "OK"; held Return presses once. It sees keys before the focused
// control, and only while the focus is inside `picker` and its dialog is `current`.
class PickerKeys : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* picker READ picker WRITE setPicker NOTIFY pickerChanged)
  Q_PROPERTY(bool current READ current WRITE setCurrent NOTIFY currentChanged)

 public:
  explicit PickerKeys(QObject* parent = nullptr);

  QQuickItem* picker() const { return picker_; }
  void setPicker(QQuickItem* picker);
  bool current() const { return current_; }
  void setCurrent(bool current);
  // The first enabled button, depth first, labelled "Cancel" (or "Close") or else "OK" or "Save".
  Q_INVOKABLE QQuickItem* findButton(bool cancel) const;

 Q_SIGNALS:
  void pickerChanged();
  void currentChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QQuickItem> picker_;
  bool current_ = true;
};

}  // namespace ombrel
