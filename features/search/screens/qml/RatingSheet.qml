import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// "Rating": any rating or a minimum of stars; the keys 0 to 5 choose too. Closes with the stars (0 for
// any rating), or undefined when dismissed.
AppSheet {
  id: sheet
  property int current: -1
  constraintMaxWidth: 480
  scrollable: false

  readonly property var rows: [0, 5, 4, 3, 2, 1]
  function labelOf(stars) { return stars === 0 ? "Any rating" : stars === 5 ? "5 stars" : stars === 1 ? "1 star or more" : stars + " stars or more" }

  Text {
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    Layout.bottomMargin: 8
    textFormat: Text.PlainText
    text: "Rating"
    font: Theme.titleMedium
    color: Theme.onSurface
  }
  // The rows' keys pass through here first: the digits (also on the keypad) choose.
  ColumnLayout {
    Layout.fillWidth: true
    spacing: 0
    Keys.onPressed: (event) => {
      if (event.isAutoRepeat || event.key < Qt.Key_0 || event.key > Qt.Key_5) return
      sheet.finish(event.key - Qt.Key_0)
      event.accepted = true
    }
    Repeater {
      model: sheet.rows
      delegate: FilterOptionRowView {
        required property int modelData
        objectName: "ratingRow" + modelData
        Layout.fillWidth: true
        label: sheet.labelOf(modelData)
        selected: modelData === Math.max(sheet.current, 0)
        focus: selected
        onClicked: sheet.finish(modelData)
      }
    }
  }
  Item { Layout.preferredHeight: 8 }
}
