import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// How this store's last read-back check went, its progress while it runs, and "Check now".
ColumnLayout {
  id: section
  property var page: ({})
  signal checkNowTapped()
  spacing: 6

  // The result fades in when it changes.
  FadeSwitcher {
    id: checkSwitch
    objectName: "checkText"
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    duration: Theme.fadeMs
    key: (section.page.checkError === true ? "!" : "") + (section.page.checkText || "")
    component: Component {
      Text {
        textFormat: Text.PlainText
        width: checkSwitch.width
        text: section.page.checkText || ""
        font: Theme.bodyMedium
        color: section.page.checkError === true ? Theme.error : Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
    }
  }
  AppProgress {
    objectName: "checkBar"
    visible: section.page.checking === true
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    value: section.page.checkShare === undefined ? -1 : section.page.checkShare
  }
  Text {
    textFormat: Text.PlainText
    visible: section.page.checking === true
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    text: section.page.checkProgress || ""
    font: Theme.bodySmall
    color: Theme.onSurfaceVariant
  }
  RowLayout {
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 8
    spacing: 8
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      text: section.page.checkFooter || ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    AppButton {
      objectName: "checkNowButton"
      text: "Check now"
      enabled: section.page.checkNowEnabled === true
      onClicked: section.checkNowTapped()
    }
  }
}
