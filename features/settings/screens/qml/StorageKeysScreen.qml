import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// "Storage keys": a new access key pair for this device, checked against the bucket before it is kept.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "storageKeysScreen"
  color: Theme.surface
  focus: true

  Component.onCompleted: {
    if (model) model.open()
    accessField.forceActiveFocus()
  }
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
        text: "Storage keys"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  Text {
    objectName: "notS3"
    visible: screen.model !== null && !screen.model.hasS3
    anchors.centerIn: parent
    width: Math.min(420, parent.width - 64)
    horizontalAlignment: Text.AlignHCenter
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    text: "The home of this library is not an S3 bucket, so it has no access key pair to replace here."
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
  }

  PageFrame {
    visible: screen.model !== null && screen.model.hasS3
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    maxContentWidth: 480

    Item {
      Layout.fillWidth: true
      implicitHeight: form.implicitHeight
      Column {
        id: form
        x: 16
        width: parent.width - 32
        spacing: 12
        Text {
          width: parent.width
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: screen.model ? screen.model.intro : ""
          font: Theme.bodyMedium
          color: Theme.onSurface
        }
        Text {
          width: parent.width
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: screen.model ? screen.model.inUse : ""
          font: Theme.bodyMedium
          color: Theme.onSurfaceVariant
        }
        Text {
          width: parent.width
          textFormat: Text.PlainText
          text: "Access key ID"
          font: Theme.labelMedium
          color: Theme.onSurfaceVariant
        }
        AppTextField {
          id: accessField
          objectName: "accessKeyField"
          width: parent.width
          text: screen.model ? screen.model.accessKey : ""
          inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
          onTextEdited: if (screen.model) screen.model.setAccessKey(text)
        }
        Text {
          width: parent.width
          textFormat: Text.PlainText
          text: "Secret access key"
          font: Theme.labelMedium
          color: Theme.onSurfaceVariant
        }
        AppTextField {
          objectName: "secretKeyField"
          width: parent.width
          text: screen.model ? screen.model.secretKey : ""
          echoMode: screen.model && screen.model.show ? TextInput.Normal : TextInput.Password
          passwordCharacter: "•"
          rightPadding: 44
          inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
          onTextEdited: if (screen.model) screen.model.setSecretKey(text)
          onAccepted: if (screen.model && screen.model.canCheck) screen.model.check()
          ToolButton {
            anchors.right: parent.right
            anchors.rightMargin: 2
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 36
            implicitHeight: 36
            focusPolicy: Qt.NoFocus
            text: screen.model && screen.model.show ? "Hide" : "Show"
            display: AbstractButton.IconOnly
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            ToolTip.delay: Theme.tooltipDelayMs
            onClicked: if (screen.model) screen.model.toggleShow()
            contentItem: Icon {
              name: screen.model && screen.model.show ? "visibility_off" : "visibility"
              size: 20
              color: Theme.onSurfaceVariant
            }
            background: Rectangle { radius: 18; color: parent.hovered ? Theme.hoverTint : "transparent" }
          }
        }
        Text {
          objectName: "storageKeysError"
          width: parent.width
          visible: text !== ""
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: screen.model ? screen.model.error : ""
          font: Theme.bodyMedium
          color: Theme.error
        }
        AppButton {
          objectName: "checkAndSave"
          variant: "filled"
          text: "Check and save"
          enabled: screen.model !== null && screen.model.canCheck
          onClicked: screen.model.check()
          contentItem: Item {
            implicitWidth: label.implicitWidth
            implicitHeight: label.implicitHeight
            Text {
              id: label
              anchors.centerIn: parent
              textFormat: Text.PlainText
              text: "Check and save"
              font: Theme.labelLarge
              color: parent.parent.foreground
              opacity: screen.model && screen.model.busy ? 0 : 1
              Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
            }
            AppSpinner {
              anchors.centerIn: parent
              opacity: screen.model && screen.model.busy ? 1 : 0
              visible: opacity > 0
            }
          }
        }
      }
    }
  }
}
