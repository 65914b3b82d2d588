import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The top of a chat's grid: what it holds, notes on the background steps and what starts ticked, the
// album name, the split into albums, naming from the messages, the filters and the tick counts.
ColumnLayout {
  id: header
  property QtObject review: null
  property int chat: -1
  property var head: ({})
  property bool ready: false
  spacing: 8

  Text {
    Layout.topMargin: 8
    text: header.head.title || ""
    font: Theme.titleLarge
    color: Theme.onSurface
  }
  Text {
    Layout.topMargin: -6
    text: header.head.subtitle || ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
  }

  Repeater {
    model: header.head.notes || []
    delegate: RowLayout {
      required property var modelData
      Layout.fillWidth: true
      spacing: 12
      Icon { Layout.alignment: Qt.AlignTop; name: modelData.icon; size: 20; color: Theme.onSurfaceVariant }
      ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        Text {
          Layout.fillWidth: true
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: modelData.text
          font: Theme.bodyMedium
          color: Theme.onSurface
        }
        AppProgress { visible: modelData.progress >= 0; Layout.fillWidth: true; value: modelData.progress }
      }
      AppButton {
        visible: modelData.actionLabel !== ""
        text: modelData.actionLabel
        enabled: header.ready
        onClicked: header.review.noteAction(header.chat, modelData.action)
      }
    }
  }

  AppTextField {
    id: albumField
    objectName: "albumField"
    Layout.fillWidth: true
    Layout.topMargin: 8
    placeholderText: "Album"
    enabled: header.ready
    inputMethodHints: Qt.ImhNone
    readonly property string given: header.head.albumName || ""
    onGivenChanged: if (!activeFocus && text !== given) text = given
    Component.onCompleted: text = given
    onTextEdited: header.review.setName(header.chat, text)
  }
  Text {
    Layout.topMargin: -4
    text: header.head.albumHint || ""
    font: Theme.bodySmall
    color: Theme.onSurfaceVariant
  }

  Text {
    visible: (header.head.segments || []).length > 0
    Layout.fillWidth: true
    Layout.topMargin: 8
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    text: header.head.splitText || ""
    font: Theme.bodyMedium
    color: Theme.onSurface
  }
  Flow {
    visible: (header.head.segments || []).length > 0
    Layout.fillWidth: true
    spacing: 0
    Repeater {
      model: header.head.segments || []
      delegate: AppButton {
        required property var modelData
        text: modelData.label
        variant: modelData.selected ? "filled" : "outlined"
        enabled: header.ready
        onClicked: header.review.chooseSplit(header.chat, modelData.kind)
      }
    }
  }
  ColumnLayout {
    visible: header.head.names !== undefined && header.head.names.text !== undefined
    Layout.fillWidth: true
    spacing: 4
    AppSwitch {
      visible: header.head.names !== undefined && header.head.names.showSwitch === true
      text: "Names from the messages"
      checked: header.head.names !== undefined && header.head.names.on === true
      enabled: header.ready
      onToggled: header.review.setNamesFromMessages(checked)
    }
    Text {
      Layout.fillWidth: true
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: header.head.names !== undefined ? (header.head.names.text || "") : ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
    }
    RowLayout {
      visible: header.head.names !== undefined && (header.head.names.progress || "") !== ""
      spacing: 8
      AppSpinner { shown: true }
      Text {
        text: header.head.names !== undefined ? (header.head.names.progress || "") : ""
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
      }
    }
  }

  Flow {
    visible: (header.head.chips || []).length > 0
    Layout.fillWidth: true
    Layout.topMargin: 8
    spacing: 8
    Repeater {
      model: header.head.chips || []
      delegate: AppButton {
        required property var modelData
        text: modelData.label
        variant: modelData.selected ? "filled" : "outlined"
        onClicked: header.review.setShow(header.chat, modelData.show)
      }
    }
  }

  RowLayout {
    Layout.fillWidth: true
    Layout.topMargin: 8
    Text {
      Layout.fillWidth: true
      text: header.head.ticked || ""
      font: Theme.bodyMedium
      color: Theme.onSurface
    }
    AppButton { text: "Tick all"; enabled: header.ready; onClicked: header.review.tickAllOf(header.chat, true) }
    AppButton { text: "Untick all"; enabled: header.ready; onClicked: header.review.tickAllOf(header.chat, false) }
  }
}
