import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// On the page of a store a move to which stopped part way: finish it, or stop it.
Rectangle {
  id: card
  property QtObject model: null
  implicitWidth: 480
  implicitHeight: column.implicitHeight + 32
  radius: 16
  color: Theme.surfaceContainer
  border.color: Theme.outlineVariant
  border.width: 1

  ColumnLayout {
    id: column
    anchors.fill: parent
    anchors.margins: 16
    spacing: 8
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      text: card.model ? card.model.title : ""
      font: Theme.titleMedium
      color: Theme.onSurface
      wrapMode: Text.Wrap
    }
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      text: card.model ? card.model.text : ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    RowLayout {
      Layout.alignment: Qt.AlignRight
      Layout.topMargin: 4
      spacing: 8
      AppButton {
        objectName: "stopMoveButton"
        text: "Stop"
        enabled: card.model ? !card.model.working : false
        onClicked: card.model.stop()
      }
      AppButton {
        objectName: "goOnButton"
        text: "Go on"
        variant: "filled"
        enabled: card.model ? !card.model.working : false
        onClicked: card.model.goOn()
      }
    }
  }
}
