import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// How current a store's full copy of the library is, what runs now and which deletes it holds back.
Rectangle {
  id: card
  property var view: ({})
  signal copyNow()
  signal release()
  objectName: "mirrorCard"
  implicitHeight: column.implicitHeight + 32
  radius: 16
  color: Theme.surfaceContainer
  border.color: Theme.outlineVariant
  border.width: 1

  component Line: TextEdit {
    required property var modelData
    textFormat: TextEdit.PlainText
    Layout.fillWidth: true
    readOnly: true
    selectByMouse: true
    text: modelData.text
    font: Theme.bodyMedium
    color: modelData.error ? Theme.error : Theme.onSurfaceVariant
    wrapMode: TextEdit.Wrap
  }

  ColumnLayout {
    id: column
    anchors.fill: parent
    anchors.margins: 16
    spacing: 4
    Text {
      objectName: "mirrorStatus"
      textFormat: Text.PlainText
      Layout.fillWidth: true
      text: card.view.status || ""
      font: Theme.titleMedium
      color: card.view.attention ? Theme.error : Theme.onSurface
      wrapMode: Text.Wrap
    }
    Repeater {
      model: card.view.lines || []
      delegate: Line {}
    }
    AppProgress {
      visible: card.view.progressShown === true
      Layout.fillWidth: true
      Layout.topMargin: 8
      value: card.view.progress === undefined ? -1 : card.view.progress
    }
    Text {
      textFormat: Text.PlainText
      visible: card.view.progressShown === true
      Layout.fillWidth: true
      text: card.view.progressLine || ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    Repeater {
      model: card.view.figures || []
      delegate: RowLayout {
        required property var modelData
        Layout.fillWidth: true
        Layout.topMargin: 4
        spacing: 8
        Text {
          textFormat: Text.PlainText
          text: modelData.label
          font: Theme.bodyMedium
          color: Theme.onSurfaceVariant
        }
        Item { Layout.fillWidth: true }
        Text {
          textFormat: Text.PlainText
          text: modelData.value
          font: Theme.bodyMedium
          color: Theme.onSurface
        }
      }
    }
    Repeater {
      model: card.view.notes || []
      delegate: Line {}
    }
    RowLayout {
      Layout.alignment: Qt.AlignRight
      Layout.topMargin: 8
      spacing: 8
      AppButton {
        objectName: "mirrorRelease"
        visible: (card.view.releaseLabel || "") !== ""
        enabled: card.view.canCopy === true
        text: card.view.releaseLabel || ""
        onClicked: card.release()
      }
      AppButton {
        objectName: "mirrorCopyNow"
        variant: "filled"
        enabled: card.view.canCopy === true
        text: "Copy now"
        onClicked: card.copyNow()
      }
    }
  }
}
