import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// A scrolling page whose content is centred and at most `maxContentWidth` wide.
Flickable {
  id: frame
  property real maxContentWidth: 640
  property real leftInset: 0
  property real topInset: 8
  property real rightInset: 0
  property real bottomInset: 24
  default property alias children: column.data
  readonly property real side: Ui.pageFrameSideInset(width, maxContentWidth)

  contentHeight: column.implicitHeight + topInset + bottomInset
  boundsBehavior: Flickable.StopAtBounds
  clip: true
  ScrollBar.vertical: AppScrollBar {}
  readonly property FocusInView focusInView: FocusInView { flickable: frame }

  ColumnLayout {
    id: column
    x: frame.leftInset + frame.side
    y: frame.topInset
    width: frame.width - frame.leftInset - frame.rightInset - 2 * frame.side
    spacing: 0
  }
}
