import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The page at "/settings/cleanup": how much this device could free, and a row for each tool that frees it.
// Files dropped on the page open Check files with them.
Rectangle {
  id: screen
  property QtObject model: null
  property var routePage: null
  property bool canGoBack: false
  property bool dropHint: false
  signal back()
  color: Theme.surface
  objectName: "cleanupScreen"
  focus: true

  readonly property var view: model ? model.view : ({})
  readonly property int padding: Theme.compact ? 24 : 16
  // Below the title when the text is large and the window narrow.
  readonly property bool valueBelow: Theme.textScale > 1.2 && width < 480

  component ValueRow: AppRow {
    required property var modelData
    objectName: modelData.name
    Layout.fillWidth: true
    iconName: modelData.icon
    title: modelData.title
    chevron: true
    value: screen.valueBelow ? "" : (modelData.value || "")
    subtitle: screen.valueBelow ? (modelData.value || "") : ""
    subtitleLines: 2
    tap: () => screen.model.open(modelData.route)
  }

  RowLayout {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    spacing: 4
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
      text: "Clean up"
      font: Theme.titleLarge
      color: Theme.onSurface
    }
  }

  Item {
    id: body
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom

    PageFrame {
      anchors.fill: parent
      maxContentWidth: 640
      topInset: 8
      bottomInset: 48

      // The summary cross-fades between its three forms.
      Item {
        id: summary
        objectName: "cleanupSummary"
        Layout.fillWidth: true
        Layout.leftMargin: screen.padding
        Layout.rightMargin: screen.padding
        Layout.topMargin: 4
        Layout.bottomMargin: 16
        implicitHeight: summaryColumn.implicitHeight
        ColumnLayout {
          id: summaryColumn
          width: parent.width
          spacing: 12
          Text {
            objectName: "cleanupHeadline"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: screen.view.headline || ""
            font: Theme.headlineSmall
            color: Theme.onSurface
          }
          ShareBar {
            Layout.fillWidth: true
            visible: screen.view.form === "total" && total >= 1
            segments: screen.view.segments || []
          }
          Text {
            Layout.fillWidth: true
            visible: text !== ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: screen.view.line || ""
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
          }
        }
        property string form: screen.view.form || ""
        onFormChanged: if (!Theme.reducedMotion) fade.restart()
        NumberAnimation { id: fade; target: summary; property: "opacity"; from: 0; to: 1; duration: Theme.motion(180) }
      }

      Repeater {
        model: screen.view.deviceRows || []
        ValueRow {}
      }
      SectionHeader {
        Layout.fillWidth: true
        visible: (screen.view.folderRows || []).length > 0
        title: "Watched folders"
      }
      Repeater {
        model: screen.view.folderRows || []
        ValueRow {}
      }
      AppRow {
        objectName: "noWatchedFoldersRow"
        Layout.fillWidth: true
        visible: screen.view.noFolders === true
        iconName: "folder"
        title: "Watched folders"
        value: "None"
        chevron: true
        tap: () => screen.model.open("/settings/folders")
      }
      SectionHeader {
        Layout.fillWidth: true
        title: "In the library"
      }
      Repeater {
        model: screen.view.libraryRows || []
        ValueRow {}
      }
    }

    CleanupDropHint {
      anchors.fill: parent
      text: "Drop to check"
      shown: screen.dropHint
    }

    DropArea {
      anchors.fill: parent
      enabled: screen.view.onPhone !== true
      onEntered: (drag) => { screen.dropHint = drag.hasUrls && screen.model !== null && screen.model.claimActive() }
      onExited: screen.dropHint = false
      onDropped: (drop) => {
        screen.dropHint = false
        if (drop.hasUrls && screen.model) screen.model.dropUrls(drop.urls)
      }
    }
  }
}
