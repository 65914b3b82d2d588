/*
 * Decides what a key does in a dialog and presses the button it stands for. DialogKeys walks the
 * content tree when a key needs a button, collects the items that carry a DialogRole, lets helpers
 * such as defaultButton and optionNumbering pick one, and invokes its "clicked". PickerKeys does
 * the same for a picker, but listens through an application event filter and finds the buttons by
 * their label. Neither caches buttons, so one that was added, hidden or disabled since the last
 * key is seen as it now is.
 */
#include "core/ui/dialog_keys.h"

#include <QtQml/qqml.h>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QTimer>
#include <functional>

#include "core/ui/focus_highlight.h"
#include "core/ui/focus_queries.h"

namespace ombrel {
namespace {

DialogRoleKind kindOf(DialogRole::Kind kind) {
  switch (kind) {
    case DialogRole::Action:
      return DialogRoleKind::action;
    case DialogRole::Cancel:
      return DialogRoleKind::cancel;
    case DialogRole::Option:
      return DialogRoleKind::option;
    default:
      return DialogRoleKind::none;
  }
}

bool pressable(const QQuickItem* item) {
  return item->isEnabled() && item->isVisible();
}

bool isToggle(const QQuickItem* item) {
  return item && (item->inherits("QQuickCheckBox") || item->inherits("QQuickSwitch") ||
                  item->inherits("QQuickCheckDelegate") || item->inherits("QQuickSwitchDelegate"));
}

bool isButtonLike(const QQuickItem* item) {
  return item && (item->inherits("QQuickAbstractButton") || DialogRole::of(const_cast<QQuickItem*>(item)));
}

// Visits parents before their children and skips `item` itself. Callers rely on this order: it
// fixes the order of roles() and which text field focusStart finds first.
void walk(QQuickItem* item, const std::function<void(QQuickItem*)>& visit) {
  for (auto* child : item->childItems()) {
    visit(child);
    walk(child, visit);
  }
}

// Moves the nearest scrolling ancestor so that the whole item shows.
void scrollIntoView(QQuickItem* item) {
  for (auto* at = item->parentItem(); at; at = at->parentItem()) {
    if (!at->inherits("QQuickFlickable")) continue;
    auto* contentItem = at->property("contentItem").value<QQuickItem*>();
    if (!contentItem) return;
    const QRectF rect = item->mapRectToItem(contentItem, QRectF(0, 0, item->width(), item->height()));
    double y = at->property("contentY").toDouble();
    // The top is corrected last so that it wins for an item taller than the view: with a view of
    // 100 at 0 and an item from 50 to 250, y becomes 150, then 50.
    if (rect.bottom() > y + at->height()) y = rect.bottom() - at->height();
    if (rect.top() < y) y = rect.top();
    at->setProperty("contentY", y);
    return;
  }
}

}  // namespace

void DialogRole::setKind(Kind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  Q_EMIT roleChanged();
}

void DialogRole::setDestructive(bool destructive) {
  if (destructive == destructive_) return;
  destructive_ = destructive;
  Q_EMIT roleChanged();
}

QString DialogRole::hint() const {
  return QString::fromStdString(keyHint(kindOf(kind_), destructive_));
}

QString DialogRole::tooltip(const QString& label) const {
  return QString::fromStdString(roleTooltip(label.toStdString(), hint().toStdString()));
}

DialogRole* DialogRole::of(QQuickItem* item) {
  // `false` looks the role up without creating it, so asking about an item does not attach one. A
  // role of kind None counts as no role.
  auto* role = qobject_cast<DialogRole*>(qmlAttachedPropertiesObject<DialogRole>(item, false));
  return role && role->kind() != None ? role : nullptr;
}

void DialogKeys::setContent(QQuickItem* content) {
  if (content == content_) return;
  content_ = content;
  Q_EMIT contentChanged();
}

void DialogKeys::setDismissible(bool dismissible) {
  if (dismissible == dismissible_) return;
  dismissible_ = dismissible;
  Q_EMIT dismissibleChanged();
}

void DialogKeys::setCurrent(bool current) {
  if (current == current_) return;
  current_ = current;
  Q_EMIT currentChanged();
}

DialogKeys::Found DialogKeys::roles() const {
  Found found;
  if (!content_) return found;
  walk(content_, [&](QQuickItem* item) {
    if (auto* role = DialogRole::of(item)) {
      // Both lists grow together, so an index the helpers choose from `entries` names the same
      // button in `items`.
      found.items.push_back(item);
      found.entries.push_back({kindOf(role->kind()), role->destructive(), pressable(item)});
    }
  });
  return found;
}

QQuickItem* DialogKeys::focusItem() const {
  if (!content_ || !content_->window()) return nullptr;
  return content_->window()->activeFocusItem();
}

void DialogKeys::press(QQuickItem* item) const {
  // invokeMethod would emit clicked on a disabled or hidden item as well, so the check has to be
  // made here.
  if (!item || !pressable(item)) return;
  QMetaObject::invokeMethod(item, "clicked");
}

QQuickItem* DialogKeys::defaultItem() const {
  const auto found = roles();
  const auto index = defaultButton(found.entries);
  return index ? found.items[*index] : nullptr;
}

bool DialogKeys::cancel() {
  const auto found = roles();
  // A disabled cancel button swallows the key; a hidden one (a form that shows none, as a bottom sheet)
  // is no answer, so the key dismisses.
  if (const auto index = roleButton(found.entries, DialogRoleKind::cancel);
      index && found.items[*index]->isVisible()) {
    press(found.items[*index]);
    return true;
  }
  // With no visible cancel button, a dialog that is not dismissible leaves the key untaken.
  if (!dismissible_) return false;
  Q_EMIT dismissed();
  return true;
}

QList<QQuickItem*> DialogKeys::numberedOptions() const {
  const auto found = roles();
  std::vector<QQuickItem*> options;
  std::vector<OptionPlace> places;
  for (size_t i = 0; i < found.items.size(); ++i) {
    if (found.entries[i].kind != DialogRoleKind::option) continue;
    QQuickItem* item = found.items[i];
    OptionPlace place;
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // An option counts as placed only if it has a size and overlaps each clipping or flickable
    // ancestor, compared in scene coordinates. A row from 300 to 340 in a list that shows 0 to 200
    // is not placed, although isVisible() is true for it.
    place.placed = item->isVisible() && item->width() > 0 && item->height() > 0;
    for (auto* at = item->parentItem(); place.placed && at; at = at->parentItem()) {
      if (!at->clip() && !at->inherits("QQuickFlickable")) continue;
      const QRectF view = at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
      place.placed = rectsOverlap(rect.x(), rect.y(), rect.width(), rect.height(), view.x(), view.y(),
                                  view.width(), view.height());
    }
    place.x = rect.x();
    place.y = rect.y();
    options.push_back(item);
    places.push_back(place);
  }
  QList<QQuickItem*> out;
  for (size_t index : optionNumbering(places))
    out.push_back(options[index]);
  return out;
}

bool DialogKeys::handleKey(int key, int modifiers, bool autoRepeat, const QString& text) {
  if (!content_) return false;
  QQuickItem* focus = focusItem();
  const bool typing = isTyping(focus);
  const bool ctrl = modifiers & Qt::ControlModifier;
  const bool plain =
      !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier));
  const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;

  // A held Return is swallowed so that it cannot press a button repeatedly; while typing it is
  // left to the text item.
  if (isReturn && autoRepeat) return !typing;
  if (isReturn && plain) {
    ReturnFocus facts;
    // Focus on content_ itself counts as none, since focusStart parks it there when it finds
    // nothing better.
    facts.anyFocus = focus && focus != content_ && isAncestorOf(content_, focus);
    facts.textField = isTextField(focus);
    facts.multiLine = focus && focus->inherits("QQuickTextEdit");
    facts.fieldSubmitsItself = focus && focus->property("submitsItself").toBool();
    facts.composing = isComposing(focus);
    facts.toggle = isToggle(focus);
    facts.activatable = facts.anyFocus && !facts.textField && (facts.toggle || isButtonLike(focus));
    if (!returnTaken(facts)) {
      // Buttons here answer Space only; Return acts on the focused button as the dialog keys promise.
      if (facts.activatable) {
        press(focus);
        return true;
      }
      return false;
    }
    const auto found = roles();
    const auto index = defaultButton(found.entries);
    if (!index) return false;
    press(found.items[*index]);
    return true;
  }
  // Unlike plain Return, this goes to the Action button whatever has the focus, a multi-line text
  // included. Only text still being composed holds it back.
  if (isReturn && ctrl && !(modifiers & (Qt::AltModifier | Qt::ShiftModifier))) {
    if (isComposing(focus)) return false;
    const auto found = roles();
    const auto index = roleButton(found.entries, DialogRoleKind::action);
    if (!index) return false;
    press(found.items[*index]);
    return true;
  }
  if ((key == Qt::Key_Escape && plain) || (key == Qt::Key_Period && ctrl)) return cancel();

  // The digit keys have consecutive codes, so 3 gives index 2, while 0 and other keys give -1.
  // Shift is not ruled out below: layouts such as AZERTY need it for digits.
  const int digit = key >= Qt::Key_1 && key <= Qt::Key_9 ? key - Qt::Key_1 : -1;
  if (digit >= 0 && !typing && !ctrl && !(modifiers & Qt::AltModifier)) {
    Q_UNUSED(text);
    const auto options = numberedOptions();
    if (digit >= options.size()) return false;
    QQuickItem* option = options[digit];
    auto* role = DialogRole::of(option);
    // A digit does not press a destructive option: it moves the focus there and scrolls it into
    // view, so the press takes a further step.
    if (role && role->destructive()) {
      FocusHighlight::instance().setKeyboardMode(true);
      option->forceActiveFocus(Qt::TabFocusReason);
      scrollIntoView(option);
    } else {
      press(option);
    }
    return true;
  }
  return false;
}

// Gives two unmarked buttons their roles by position, the first Cancel and the second Action. If
// either already has a role, both stay as they are.
void DialogKeys::normaliseActions(int count, QQuickItem* first, QQuickItem* second) const {
  if (count != 2 || !first || !second || DialogRole::of(first) || DialogRole::of(second)) return;
  const auto assign = [](QQuickItem* item, DialogRole::Kind kind) {
    qobject_cast<DialogRole*>(qmlAttachedPropertiesObject<DialogRole>(item, true))->setKind(kind);
  };
  assign(first, DialogRole::Cancel);
  assign(second, DialogRole::Action);
}

// Focus already inside the content is kept. Otherwise it goes to the first usable text item, then
// to the default button, and at last to the content itself, so that keys land within this dialog.
void DialogKeys::focusStart() {
  if (!content_ || !current_) return;
  QQuickItem* focus = focusItem();
  if (focus && focus != content_ && isAncestorOf(content_, focus)) return;
  QQuickItem* field = nullptr;
  walk(content_, [&](QQuickItem* item) {
    if (!field && isTyping(item) && item->isVisible() && item->isEnabled()) field = item;
  });
  if (field) {
    field->forceActiveFocus(Qt::OtherFocusReason);
  } else if (QQuickItem* button = defaultItem()) {
    button->forceActiveFocus(Qt::OtherFocusReason);
  } else {
    content_->forceActiveFocus(Qt::OtherFocusReason);
  }
}

// On the application the filter sees the events of other objects too, which is why eventFilter
// tests the type and the window first. Qt drops the filter when this object is destroyed.
PickerKeys::PickerKeys(QObject* parent) : QObject(parent) {
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

void PickerKeys::setPicker(QQuickItem* picker) {
  if (picker == picker_) return;
  picker_ = picker;
  Q_EMIT pickerChanged();
}

void PickerKeys::setCurrent(bool current) {
  if (current == current_) return;
  current_ = current;
  Q_EMIT currentChanged();
}

// Depth-first search for the first pressable button whose trimmed, lower-cased text matches, so "
// OK " is found as "ok". Null when there is none.
QQuickItem* PickerKeys::findButton(bool cancel) const {
  if (!picker_) return nullptr;
  QQuickItem* found = nullptr;
  std::function<bool(QQuickItem*)> search = [&](QQuickItem* item) {
    for (auto* child : item->childItems()) {
      if (child->inherits("QQuickAbstractButton") && pressable(child)) {
        const QString label = child->property("text").toString().trimmed().toLower();
        const bool hit = cancel ? (label == QLatin1String("cancel") || label == QLatin1String("close"))
                                : (label == QLatin1String("ok") || label == QLatin1String("save"));
        if (hit) {
          found = child;
          return true;
        }
      }
      if (search(child)) return true;
    }
    return false;
  };
  search(picker_);
  return found;
}

bool PickerKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
  if (!picker_ || !current_ || !picker_->window() || watched != picker_->window()) return false;
  QQuickItem* focus = picker_->window()->activeFocusItem();
  // Focus elsewhere in the same window, as in a dialog over the picker, leaves the key alone.
  if (!focus || (focus != picker_ && !isAncestorOf(picker_, focus))) return false;
  PickerFocus facts;
  facts.anyFocus = focus != picker_;
  facts.typing = isTyping(focus);
  facts.composing = isComposing(focus);
  facts.activatable = facts.anyFocus && !facts.typing && isButtonLike(focus) && pressable(focus);
  facts.traversable = focus->activeFocusOnTab();
  auto press = [](QQuickItem* item) {
    if (!item) return false;
    QMetaObject::invokeMethod(item, "clicked");
    return true;
  };
  switch (pickerKeyAction(keyPressOf(*static_cast<QKeyEvent*>(event)), facts)) {
    case PickerKeyAction::pass:
      return false;
    case PickerKeyAction::swallow:
      return true;
    case PickerKeyAction::cancel:
      // With no such button press returns false and the key goes on to the window.
      return press(findButton(true));
    case PickerKeyAction::main:
      return press(findButton(false));
    case PickerKeyAction::activate:
      return press(focus);
    case PickerKeyAction::activateThenMain:
      // The main button is looked up when the timer fires, not here, because this click may be
      // what enables it. With `this` as context, the call is dropped if this object is destroyed
      // first.
      press(focus);
      // Once the day's choice has landed, and only if the picker is still the one in front.
      QTimer::singleShot(0, this, [this] {
        if (!picker_ || !current_) return;
        if (auto* ok = findButton(false)) QMetaObject::invokeMethod(ok, "clicked");
      });
      return true;
  }
  return false;
}

}  // namespace ombrel
