import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// "Recovery phrase": the 24 words again, kept out of app-switcher pictures, with their copy.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "recoveryKeyScreen"
  color: Theme.surface
  focus: true

  Component.onDestruction: if (model) model.close()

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
        text: "Recovery phrase"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  RecentsProtected {
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    PageFrame {
      width: parent.width
      height: parent.height
      Item {
        Layout.fillWidth: true
        implicitHeight: words.implicitHeight
        Column {
          id: words
          x: 16
          width: parent.width - 32
          spacing: 16
          Text {
            width: parent.width
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: "Anyone with these words and the bucket can open the library. Keep them on paper, not in a screenshot."
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
          }
          MnemonicGrid {
            objectName: "mnemonicGrid"
            width: parent.width
            words: screen.model ? screen.model.words : []
          }
          Item {
            width: parent.width
            height: copy.height
            CopyMnemonicButton {
              id: copy
              anchors.right: parent.right
              enabled: screen.model !== null && screen.model.words.length > 0
              onClicked: screen.model.copy()
            }
          }
          Text {
            width: parent.width
            topPadding: 8
            textFormat: Text.PlainText
            text: "Emergency kit"
            font: Theme.titleMedium
            color: Theme.onSurface
          }
          Text {
            width: parent.width
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: "One page with these words, where the bucket is and how to open the library on a new device, for when every device is gone. The keys to the bucket are not on it."
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
          }
          AppButton {
            id: printButton
            objectName: "printKit"
            variant: "filled"
            enabled: screen.model !== null && screen.model.words.length > 0
            text: "Print the emergency kit"
            contentItem: Row {
              spacing: 8
              Icon { name: "print"; size: 18; color: printButton.foreground; anchors.verticalCenter: parent.verticalCenter }
              Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: "Print the emergency kit"
                font: Theme.labelLarge
                color: printButton.foreground
              }
            }
            onClicked: screen.model.printKit()
          }
        }
      }
    }
  }
}
