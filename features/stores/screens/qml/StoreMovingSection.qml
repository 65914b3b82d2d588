import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// "Moving now": what is copied here, what leaves, what rests here, the run's bar and how moving goes.
ColumnLayout {
  id: section
  property var page: ({})
  signal pauseTapped()
  signal moveNowTapped()
  spacing: 4

  SectionHeader {
    inset: 16
    Layout.fillWidth: true
    title: "Moving now"
  }
  Repeater {
    model: section.page.moving || []
    delegate: Text {
      required property var modelData
      textFormat: Text.PlainText
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      text: modelData.text
      font: Theme.bodySmall
      color: modelData.muted ? Theme.onSurfaceVariant : Theme.onSurface
      wrapMode: Text.Wrap
    }
  }
  AppProgress {
    objectName: "movingBar"
    visible: section.page.movingBar === true
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    value: section.page.movingShare === undefined ? -1 : section.page.movingShare
  }
  Text {
    objectName: "moveStatusText"
    textFormat: Text.PlainText
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    text: section.page.statusText || ""
    font: Theme.bodySmall
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  RowLayout {
    visible: section.page.pauseShown === true || section.page.moveNowShown === true
    Layout.leftMargin: 4
    spacing: 4
    AppButton {
      objectName: "pageMovePause"
      visible: section.page.pauseShown === true
      text: section.page.pauseLabel || ""
      onClicked: section.pauseTapped()
    }
    AppButton {
      objectName: "pageMoveNow"
      visible: section.page.moveNowShown === true
      text: "Move now"
      onClicked: section.moveNowTapped()
    }
  }
}
