import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The review of one Takeout export: reading it, its folders to tick by kind, and the bar that adds them.
Rectangle {
  id: review
  property QtObject model: null
  signal back()
  objectName: "takeoutReview"
  color: Theme.surface

  readonly property string phase: model ? model.phase : "reading"
  readonly property bool listed: phase === "ready" || phase === "importing"
  readonly property bool ready: phase === "ready"

  Item {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    RowLayout {
      anchors.fill: parent
      spacing: 0
      ToolButton {
        objectName: "reviewBack"
        Layout.leftMargin: 8
        implicitWidth: 40
        implicitHeight: 40
        enabled: review.model ? review.model.canLeave : true
        display: AbstractButton.IconOnly
        Accessible.name: "Back"
        onClicked: review.back()
        contentItem: Icon { name: "arrow_back"; size: 22; opacity: parent.enabled ? 1 : 0.38 }
        background: ToolBackground { radius: 20 }
      }
      OneLineText {
        Layout.leftMargin: 8
        Layout.fillWidth: true
        text: "Google Photos"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  ColumnLayout {
    objectName: "readingPanel"
    visible: review.phase === "reading"
    anchors.centerIn: parent
    width: Math.min(360, parent.width - 64)
    spacing: 8
    Icon { Layout.alignment: Qt.AlignHCenter; name: "photo_library"; size: 40 }
    Text {
      Layout.alignment: Qt.AlignHCenter
      text: "Reading the export"
      font: Theme.titleMedium
      color: Theme.onSurface
    }
    Text {
      objectName: "readingDetail"
      Layout.alignment: Qt.AlignHCenter
      Layout.preferredHeight: Theme.bodyMedium.pixelSize * 1.5
      text: review.model ? review.model.detail : ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
    AppProgress {
      Layout.fillWidth: true
      value: review.model ? review.model.readFraction : -1
    }
  }

  EmptyState {
    objectName: "readFailed"
    visible: review.phase === "failed"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    iconName: "error"
    title: "This export could not be read"
    text: review.model ? review.model.failure : ""
    action: AppButton {
      text: "Back"
      variant: "filled"
      onClicked: review.back()
    }
  }

  PageFrame {
    id: frame
    visible: review.listed
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: bar.top
    Text {
      Layout.fillWidth: true
      Layout.leftMargin: Theme.compact ? 24 : 16
      Layout.rightMargin: Theme.compact ? 24 : 16
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: review.model ? review.model.intro : ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
    Repeater {
      model: review.model ? review.model.sections : []
      delegate: ColumnLayout {
        id: section
        required property var modelData
        Layout.fillWidth: true
        spacing: 0
        SectionHeader {
          Layout.fillWidth: true
          title: section.modelData.title
          AppButton {
            objectName: "tickAll " + section.modelData.kind
            visible: section.modelData.allButton
            enabled: review.ready
            text: section.modelData.allLabel
            onClicked: if (review.model) review.model.tickAll(section.modelData.kind)
          }
        }
        Text {
          visible: section.modelData.note !== ""
          Layout.fillWidth: true
          Layout.leftMargin: Theme.compact ? 24 : 16
          Layout.rightMargin: Theme.compact ? 24 : 16
          Layout.bottomMargin: 4
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: section.modelData.note
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
        }
        Repeater {
          model: section.modelData.rows
          delegate: AppRow {
            id: folderRow
            required property var modelData
            objectName: "folder " + modelData.title
            Layout.fillWidth: true
            iconName: section.modelData.kind === "trash" ? "delete" : section.modelData.kind === "year" ? "calendar_month" : "photo_album"
            title: modelData.title
            subtitle: modelData.subtitle
            tap: review.ready ? () => review.model.toggle(folderRow.modelData.index) : null
            trailingItem: ToolButton {
              implicitWidth: 40
              implicitHeight: 40
              enabled: review.ready
              display: AbstractButton.IconOnly
              Accessible.name: folderRow.modelData.ticked ? "Untick" : "Tick"
              onClicked: review.model.toggle(folderRow.modelData.index)
              contentItem: Icon {
                name: folderRow.modelData.ticked ? "check_box" : "check_box_outline_blank"
                size: 22
                color: folderRow.modelData.ticked ? Theme.primary : Theme.onSurfaceVariant
              }
              background: ToolBackground { tinted: false; radius: 6 }
            }
          }
        }
      }
    }
  }

  Rectangle {
    id: bar
    objectName: "importBar"
    visible: review.listed
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    height: visible ? 80 : 0
    color: Theme.surfaceContainer
    readonly property bool importing: review.phase === "importing"
    RowLayout {
      anchors.fill: parent
      anchors.leftMargin: frame.side + (Theme.compact ? 24 : 16)
      anchors.rightMargin: frame.side + (Theme.compact ? 24 : 16)
      spacing: 16
      ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        OneLineText {
          objectName: "barLine"
          Layout.fillWidth: true
          text: bar.importing ? "Adding to the library"
                : review.model && review.model.barSummary !== "" ? review.model.barSummary : "Nothing ticked"
          font: Theme.bodyLarge
          color: Theme.onSurface
        }
        OneLineText {
          objectName: "barTarget"
          visible: !bar.importing && review.model && review.model.barSummary !== ""
          Layout.fillWidth: true
          text: review.model ? "Into " + review.model.barTarget : ""
          font: Theme.bodyMedium
          color: Theme.onSurfaceVariant
        }
        AppProgress {
          visible: bar.importing
          Layout.fillWidth: true
          value: review.model ? review.model.progress : 0
        }
      }
      AppButton {
        objectName: "barButton"
        variant: "filled"
        text: review.model ? review.model.buttonText : "Add to the library"
        enabled: review.model ? review.model.buttonEnabled : false
        onClicked: review.model.press()
      }
    }
  }
}
