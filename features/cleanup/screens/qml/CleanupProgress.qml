import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// How far a check or a run is: its title with Stop, the bar, the file at hand, the counts and a note.
Rectangle {
  id: card
  property string title
  property string note
  // "3 of 10 files, 2 MB of 9 MB"
  property string line
  // 0..1; below 0 while there is nothing to measure yet.
  property real fraction: -1
  property string current
  property bool showCurrent: true
  property bool stopping: false
  signal stop()
  Layout.fillWidth: true
  implicitHeight: column.implicitHeight + 16
  radius: 12
  color: Theme.surfaceContainer
  ColumnLayout {
    id: column
    x: 16
    y: 8
    width: parent.width - 24
    spacing: 6
    RowLayout {
      Layout.fillWidth: true
      spacing: 8
      Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: card.title
        font: Theme.titleMedium
        color: Theme.onSurface
      }
      AppButton {
        objectName: "stopButton"
        text: card.stopping ? "Stopping" : "Stop"
        enabled: !card.stopping
        onClicked: card.stop()
      }
    }
    AppProgress { Layout.fillWidth: true; Layout.rightMargin: 8; value: card.fraction }
    Text {
      Layout.fillWidth: true
      visible: card.showCurrent && card.current !== ""
      textFormat: Text.PlainText
      elide: Text.ElideMiddle
      maximumLineCount: 1
      text: card.current
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
    }
    Text {
      objectName: "progressLine"
      Layout.fillWidth: true
      visible: text !== ""
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: card.line
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
    }
    Text {
      Layout.fillWidth: true
      Layout.bottomMargin: 4
      visible: text !== ""
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: card.note
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
    }
  }
}
