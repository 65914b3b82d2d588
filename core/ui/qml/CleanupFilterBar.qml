import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The name filter above a cleanup list: a search field taking the free width, then whatever the page puts
// after it (a sort button), 8 apart. Every edit, and "Clear", reports the new text through `edited`;
// Escape empties the field and Arrow Down leaves it, both through `leave` so the page takes the keys back.
RowLayout {
  id: bar
  // The filter as the page holds it.
  property string text: ""
  property alias field: field
  property alias fieldName: field.objectName
  signal edited(string text)
  signal leave()
  spacing: 8

  AppTextField {
    id: field
    Layout.fillWidth: true
    Layout.preferredHeight: Math.round((Theme.compact ? 36 : 44) * Theme.textScale)
    topPadding: 0
    bottomPadding: 0
    leftPadding: 38
    rightPadding: text !== "" ? 40 : 12
    text: bar.text
    placeholderText: Window.width >= 480 ? "Filter by name" : "Filter"
    inputMethodHints: Qt.ImhNoPredictiveText
    onTextEdited: bar.edited(text)
    Keys.onPressed: (event) => {
      if (event.key === Qt.Key_Escape) {
        if (field.text !== "") {
          field.clear()
          bar.edited("")
        }
        bar.leave()
        event.accepted = true
      } else if (event.key === Qt.Key_Down) {
        bar.leave()
        event.accepted = true
      }
    }

    Icon {
      anchors.left: parent.left
      anchors.leftMargin: 12
      anchors.verticalCenter: parent.verticalCenter
      name: "search"
      size: 18
      color: Theme.onSurfaceVariant
    }
    ToolButton {
      id: clear
      objectName: field.objectName !== "" ? field.objectName + "Clear" : ""
      anchors.right: parent.right
      anchors.rightMargin: 4
      anchors.verticalCenter: parent.verticalCenter
      visible: field.text !== ""
      implicitWidth: 32
      implicitHeight: 32
      text: "Clear"
      display: AbstractButton.IconOnly
      Accessible.name: "Clear"
      ToolTip.visible: hovered
      ToolTip.text: "Clear"
      ToolTip.delay: Theme.tooltipDelayMs
      contentItem: Icon { name: "close"; size: 18; color: Theme.onSurfaceVariant }
      background: ToolBackground { radius: 16 }
      onClicked: {
        field.clear()
        bar.edited("")
        field.forceActiveFocus(Qt.OtherFocusReason)
      }
    }
  }
}
