import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The column of an onboarding page: at most `maxWidth` wide, centred, a little above the middle while
// it fits, scrolling when it does not.
Flickable {
  id: area
  property real maxWidth: 480
  default property alias content: column.data
  readonly property real bottomMargin: 24
  contentWidth: width
  contentHeight: Math.max(height, column.height + 16 + bottomMargin)
  boundsBehavior: Flickable.StopAtBounds
  clip: true
  ScrollBar.vertical: AppScrollBar {}
  readonly property FocusInView focusInView: FocusInView { flickable: area }

  Column {
    id: column
    spacing: 0
    width: Math.min(area.maxWidth, area.width - 32)
    x: (area.width - width) / 2
    // At -0.2 on a scale from -1 (top) to 1 (bottom) of the free height.
    y: 16 + Math.max(0, area.height - 16 - area.bottomMargin - height) * 0.4
  }
}
