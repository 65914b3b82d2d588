import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The page at "/settings/folders/compare/:id": one directory of a watched folder compared with the library,
// its classes of files (each opens into its files), what is no longer on this computer and its subfolders.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  color: Theme.surface
  objectName: "folderCompareScreen"
  focus: true

  // Each page keeps the directory it was opened for.
  property string dir: "."
  Component.onCompleted: if (model) dir = model.takeDir()
  readonly property var rows: model && model.revision >= 0 ? model.rows(dir) : []

  Keys.onPressed: (event) => {
    if (event.key === Qt.Key_R && event.modifiers === Qt.NoModifier && model && !model.loading) {
      model.compareAgain()
      event.accepted = true
    }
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
      text: screen.model && screen.model.revision >= 0 ? screen.model.title(screen.dir) : ""
      font: Theme.titleLarge
      color: Theme.onSurface
    }
    AppMenuButton {
      objectName: "compareAgainButton"
      Layout.rightMargin: 8
      iconName: "refresh"
      tooltip: "Compare again (R)"
      enabled: screen.model && !screen.model.loading
      onClicked: screen.model.compareAgain()
    }
  }

  ColumnLayout {
    objectName: "comparing"
    anchors.centerIn: parent
    visible: screen.model && !screen.model.hasResult && !screen.model.failed
    spacing: 16
    AppSpinner { Layout.alignment: Qt.AlignHCenter; shown: parent.visible }
    Text {
      textFormat: Text.PlainText
      text: "Comparing with the library"
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
  }

  EmptyState {
    objectName: "compareFailed"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.model && !screen.model.hasResult && screen.model.failed
    iconName: "error"
    title: "Could not compare the folder"
    text: screen.model ? screen.model.error : ""
    action: AppButton {
      variant: "outlined"
      text: "Try again"
      onClicked: screen.model.compareAgain()
    }
  }

  EmptyState {
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.model && screen.model.hasResult && screen.rows.length === 0
    iconName: "folder_off"
    title: "This folder is not there any more"
  }

  PageFrame {
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    maxContentWidth: 720
    visible: screen.rows.length > 0

    Repeater {
      model: screen.rows
      delegate: Loader {
        Layout.fillWidth: true
        property var row: modelData
        property int rowIndex: index
        sourceComponent: row.kind === "header" ? headerRow
            : row.kind === "class" ? classRow
            : row.kind === "link" ? linkRow
            : row.kind === "file" ? fileRow
            : row.kind === "section" ? sectionRow
            : row.kind === "folder" ? folderRow
            : gapRow
      }
    }
  }

  Component {
    id: headerRow
    ColumnLayout {
      spacing: 6
      Item { implicitHeight: 4 }
      Text {
        textFormat: Text.PlainText
        objectName: "compareTitle"
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 16
        text: row.title
        font: Theme.titleMedium
        color: Theme.onSurface
        wrapMode: Text.Wrap
      }
      Text {
        textFormat: Text.PlainText
        visible: row.text !== ""
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 16
        text: row.text
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
      Text {
        textFormat: Text.PlainText
        visible: row.footnote !== undefined
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 16
        text: row.footnote || ""
        font: Theme.bodySmall
        color: Theme.error
        wrapMode: Text.Wrap
      }
      Flow {
        visible: row.upload !== undefined || row.bringBack !== undefined || row.freeUp === true
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 16
        Layout.topMargin: 4
        spacing: 8
        AppButton {
          objectName: "uploadNotImported"
          visible: row.upload !== undefined
          variant: "filled"
          text: row.upload || ""
          enabled: row.uploading !== true
          onClicked: screen.model.uploadNotImported(screen.dir)
        }
        AppButton {
          objectName: "bringBack"
          visible: row.bringBack !== undefined
          variant: "outlined"
          text: row.bringBack || ""
          enabled: row.bringingBack !== true
          onClicked: screen.model.bringBack(screen.dir)
        }
        AppButton {
          visible: row.freeUp === true
          text: "Free up space"
          onClicked: screen.model.openLocation("/settings/folders/free/" + screen.model.folderId)
        }
      }
      Item { implicitHeight: 8 }
    }
  }

  Component {
    id: classRow
    AppRow {
      objectName: "classRow" + row.cls
      title: row.label
      subtitle: row.second || ""
      value: row.count
      destructive: row.error === true
      tap: () => screen.model.toggle(screen.dir, row.cls)
      trailingItem: Icon {
        name: "expand_more"
        size: 20
        rotation: row.expanded ? 180 : 0
        Behavior on rotation { NumberAnimation { duration: Theme.stateMs; easing.type: Easing.OutCubic } }
      }
    }
  }

  Component {
    id: linkRow
    RowLayout {
      AppButton {
        Layout.leftMargin: 8
        text: row.label
        onClicked: screen.model.openLocation(row.location)
      }
      Item { Layout.fillWidth: true }
    }
  }

  Component {
    id: fileRow
    RowLayout {
      spacing: 8
      ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.topMargin: 3
        Layout.bottomMargin: 3
        spacing: 0
        // The folder part, dimmed, before the file's own name.
        Text {
          Layout.fillWidth: true
          textFormat: Text.StyledText
          text: (row.dirPart ? "<font color=\"" + Theme.onSurfaceVariant + "\">" + escaped(row.dirPart) + "</font>" : "")
                + escaped(row.name)
          font: Theme.bodyMedium
          color: Theme.onSurface
          elide: Text.ElideMiddle
          function escaped(text) { return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;") }
        }
        Text {
          textFormat: Text.PlainText
          visible: row.note !== undefined
          Layout.fillWidth: true
          text: row.note || ""
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
          elide: Text.ElideRight
        }
      }
      AppMenuButton {
        visible: row.reveal === true
        Layout.rightMargin: 8
        iconName: "folder_open"
        tooltip: "Show in Files"
        onClicked: screen.model.reveal(row.path)
      }
    }
  }

  Component {
    id: sectionRow
    SectionHeader { title: row.title }
  }

  Component {
    id: folderRow
    AppRow {
      objectName: "folderRow" + rowIndex
      title: row.title
      subtitle: row.second
      iconName: "folder"
      chevron: true
      tap: () => screen.model.openFolder(row.dir)
    }
  }

  Component {
    id: gapRow
    Item { implicitHeight: 16 }
  }
}
