import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// "Lost a device": what to do, step by step, for the home this library lives in.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "lostDeviceScreen"
  color: Theme.surface
  focus: true

  Item {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    RowLayout {
      anchors.fill: parent
      spacing: 0
      ToolButton {
        visible: screen.canGoBack
        Layout.leftMargin: 8
        implicitWidth: 40
        implicitHeight: 40
        text: "Back"
        display: AbstractButton.IconOnly
        Accessible.name: "Back"
        onClicked: screen.back()
        contentItem: Icon { name: "arrow_back"; size: 22 }
        background: ToolBackground { radius: 20 }
      }
      OneLineText {
        Layout.leftMargin: screen.canGoBack ? 8 : 16
        Layout.fillWidth: true
        text: "Lost a device"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  PageFrame {
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    maxContentWidth: 520

    ColumnLayout {
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      spacing: 20
      Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: screen.model ? screen.model.intro : ""
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
      Repeater {
        model: screen.model ? screen.model.steps : []
        delegate: RowLayout {
          required property var modelData
          objectName: "lostStep" + modelData.number
          Layout.fillWidth: true
          spacing: 12
          Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 28
            implicitHeight: 28
            radius: 14
            color: Theme.onSurface
            Text {
              anchors.centerIn: parent
              textFormat: Text.PlainText
              text: modelData.number
              font: Theme.labelLarge
              color: Theme.surface
            }
          }
          ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
              Layout.fillWidth: true
              Layout.topMargin: 3
              textFormat: Text.PlainText
              wrapMode: Text.Wrap
              text: modelData.title
              font: Theme.titleSmall
              color: Theme.onSurface
            }
            Text {
              Layout.fillWidth: true
              textFormat: Text.PlainText
              wrapMode: Text.Wrap
              text: modelData.text
              font: Theme.bodyMedium
              color: Theme.onSurfaceVariant
            }
            AppButton {
              objectName: "lostStepButton" + modelData.number
              visible: modelData.button !== ""
              Layout.topMargin: 4
              variant: "outlined"
              text: modelData.button
              onClicked: screen.model.press(modelData.number)
            }
          }
        }
      }
    }
  }
}
