import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The Dropbox home: what happens in three steps, the sign-in button (or its cancel while the browser is
// out) and one status line.
Column {
  id: home
  property QtObject ctl: null
  spacing: 0

  Text {
    textFormat: Text.PlainText
    width: parent.width
    text: home.ctl ? home.ctl.intro : ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  Item { width: 1; height: 16 }
  Column {
    width: parent.width
    spacing: 8
    Repeater {
      model: home.ctl ? home.ctl.steps : []
      delegate: Row {
        required property string modelData
        required property int index
        width: parent ? parent.width : 0
        Text {
          textFormat: Text.PlainText
          width: 24
          text: (index + 1) + "."
          font: Theme.bodyMedium
          color: Theme.onSurface
        }
        Text {
          textFormat: Text.PlainText
          width: parent.width - 24
          text: modelData
          font: Theme.bodyMedium
          color: Theme.onSurface
          wrapMode: Text.Wrap
        }
      }
    }
  }
  Item { width: 1; height: 24 }
  AppButton {
    objectName: "signInButton"
    visible: home.ctl !== null && !home.ctl.signingIn
    variant: "filled"
    text: home.ctl ? home.ctl.signInLabel : ""
    enabled: home.ctl !== null && !home.ctl.busy
    onClicked: home.ctl.signIn()
  }
  AppButton {
    objectName: "cancelSignInButton"
    visible: home.ctl !== null && home.ctl.signingIn
    variant: "outlined"
    text: "Cancel sign-in"
    onClicked: home.ctl.cancelSignIn()
  }
  Item { width: 1; height: 16 }
  Item {
    width: parent.width
    height: Math.max(busyRow.implicitHeight, errorLine.implicitHeight)
    Row {
      id: busyRow
      width: parent.width
      spacing: 12
      opacity: home.ctl && home.ctl.busyText !== "" ? 1 : 0
      visible: opacity > 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
      AppSpinner {
        anchors.verticalCenter: parent.verticalCenter
        shown: busyRow.visible
      }
      Text {
        textFormat: Text.PlainText
        objectName: "busyText"
        width: parent.width - 36
        text: home.ctl ? home.ctl.busyText : ""
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
    }
    Text {
      id: errorLine
      textFormat: Text.PlainText
      objectName: "errorText"
      width: parent.width
      opacity: home.ctl && home.ctl.busyText === "" && home.ctl.errorText !== "" ? 1 : 0
      visible: opacity > 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
      text: home.ctl ? home.ctl.errorText : ""
      font: Theme.bodyMedium
      color: Theme.error
      wrapMode: Text.Wrap
    }
  }
}
