import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A filled button that shows a spinner instead of its label while `busy`.
AppButton {
  id: button
  property bool busy: false
  variant: "filled"
  contentItem: Item {
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    Text {
      id: label
      textFormat: Text.PlainText
      anchors.fill: parent
      text: button.text
      font: button.font
      color: button.foreground
      horizontalAlignment: Text.AlignHCenter
      verticalAlignment: Text.AlignVCenter
      elide: Text.ElideRight
      opacity: button.busy ? 0 : 1
      Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
    }
    Loader {
      anchors.centerIn: parent
      active: button.busy
      sourceComponent: AppSpinner { shown: true }
    }
  }
}
