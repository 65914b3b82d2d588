import QtQuick
import Ombrel.Ui

// The tinted strip along the bottom of a cleanup list that holds the list's actions. Its content takes the
// bar's width less the page margin and `inset` at each side (a centred list passes its centring offset, so
// the actions line up with the rows) and sets the bar's height, 10 above and below it. Content items take
// `width: parent.width`.
Rectangle {
  id: bar
  property real inset: 0
  default property alias content: holder.data
  readonly property real sidePadding: (Theme.compact ? 24 : 16) + inset

  implicitHeight: holder.childrenRect.height + 20
  color: Theme.surfaceContainer

  Item {
    id: holder
    x: bar.sidePadding
    y: 10
    width: Math.max(0, bar.width - 2 * bar.sidePadding)
    height: childrenRect.height
  }
}
