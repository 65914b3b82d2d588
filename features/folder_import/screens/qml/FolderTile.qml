import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// One watched folder: its name, path and state line, its upload progress, the inline actions and its
// menu. `tile` is the model's map for the folder.
Item {
  id: tileItem
  property var tile: ({})
  property int tileIndex: 0
  property bool selecting: false
  signal tapped(int modifiers)
  signal longPressed()
  signal chosen(string action)

  objectName: "folderTile" + tileIndex
  implicitHeight: column.implicitHeight + 16

  Rectangle {
    anchors.fill: parent
    anchors.leftMargin: 4
    anchors.rightMargin: 4
    anchors.topMargin: 2
    anchors.bottomMargin: 2
    radius: 12
    color: tileItem.tile.selected ? Theme.selectionTint : mouse.containsMouse ? Theme.hoverTint : "transparent"
  }
  MouseArea {
    id: mouse
    anchors.fill: parent
    hoverEnabled: true
    onClicked: (event) => tileItem.tapped(event.modifiers)
    onPressAndHold: tileItem.longPressed()
  }

  RowLayout {
    anchors.fill: parent
    anchors.leftMargin: 16
    anchors.rightMargin: 8
    spacing: 16

    Item {
      Layout.alignment: Qt.AlignTop
      Layout.topMargin: 14
      implicitWidth: 24
      implicitHeight: 24
      Icon {
        anchors.centerIn: parent
        visible: tileItem.selecting
        name: tileItem.tile.selected ? "check_circle" : "radio_button_unchecked"
        color: tileItem.tile.selected ? Theme.primary : Theme.onSurfaceVariant
      }
      AppSpinner {
        anchors.centerIn: parent
        visible: !tileItem.selecting && tileItem.tile.scanning === true
        shown: visible
      }
      Icon {
        anchors.centerIn: parent
        visible: !tileItem.selecting && tileItem.tile.scanning !== true
        name: tileItem.tile.files ? "description" : "photo_library"
      }
    }

    ColumnLayout {
      id: column
      Layout.fillWidth: true
      Layout.topMargin: 8
      spacing: 2
      OneLineText {
        Layout.fillWidth: true
        text: tileItem.tile.name || ""
        font: Theme.bodyLarge
        color: Theme.onSurface
      }
      MiddleText {
        Layout.fillWidth: true
        fullText: tileItem.tile.path || ""
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
      }
      Text {
        textFormat: Text.PlainText
        objectName: "folderStatus" + tileItem.tileIndex
        Layout.fillWidth: true
        text: tileItem.tile.status || ""
        font: Theme.bodySmall
        color: tileItem.tile.statusIsError ? Theme.error : Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
      ColumnLayout {
        visible: tileItem.tile.uploading === true
        Layout.fillWidth: true
        Layout.topMargin: 4
        spacing: 2
        AppProgress {
          Layout.fillWidth: true
          value: tileItem.tile.progress || 0
        }
        Text {
          textFormat: Text.PlainText
          text: tileItem.tile.progressText || ""
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
        }
      }
      RowLayout {
        visible: tileItem.tile.failed > 0 || tileItem.tile.offerRescan === true
        Layout.fillWidth: true
        // A lone text button lines its label up with the lines above.
        Layout.leftMargin: tileItem.tile.failed > 0 ? 0 : -12
        spacing: 4
        Text {
          textFormat: Text.PlainText
          visible: tileItem.tile.failed > 0
          text: tileItem.tile.failedText || ""
          font: Theme.bodySmall
          color: Theme.error
          Layout.rightMargin: 4
        }
        AppButton {
          objectName: "retryButton" + tileItem.tileIndex
          visible: tileItem.tile.failed > 0
          enabled: !tileItem.selecting
          text: "Retry"
          onClicked: tileItem.chosen("retry")
        }
        AppButton {
          visible: tileItem.tile.failed > 0
          enabled: !tileItem.selecting
          text: "See why"
          onClicked: tileItem.chosen("seeWhy")
        }
        AppButton {
          objectName: "inlineRescan" + tileItem.tileIndex
          visible: !(tileItem.tile.failed > 0) && tileItem.tile.offerRescan === true
          enabled: !tileItem.selecting
          text: "Rescan"
          onClicked: tileItem.chosen("rescan")
        }
        Item { Layout.fillWidth: true }
      }
    }

    AppMenuButton {
      objectName: "folderMenu" + tileItem.tileIndex
      Layout.alignment: Qt.AlignTop
      Layout.topMargin: 8
      visible: !tileItem.selecting
      tooltip: "More"
      onSelected: (value) => tileItem.chosen(value)
      AppMenuItem {
        value: "rescan"; iconName: "refresh"; label: "Rescan"; subtitle: "Picks up new and changed files"
        enabled: tileItem.tile.scanning !== true
      }
      AppMenuItem {
        value: "reimport"; iconName: "restore"; label: "Re-import removed files"
        subtitle: "Brings back what you deleted"
        enabled: tileItem.tile.scanning !== true
      }
      AppMenuItem {
        value: "compare"; iconName: "compare_arrows"; label: "Compare with disk"
        subtitle: "What is on disk against the library"
      }
      AppMenuItem {
        value: "watch"; iconName: tileItem.tile.watchAutomatically ? "check_box" : "check_box_outline_blank"
        label: "Watch automatically"; subtitle: "Picks up new files while the app is open"
      }
      AppMenuItem {
        value: "retry"; iconName: "replay"; label: "Retry failed"
        visible: tileItem.tile.failed > 0
        height: visible ? implicitHeight : 0
      }
      AppMenuItem {
        value: "free"; iconName: "delete_sweep"; label: "Free up space"; subtitle: "Moves backed up files to the Trash"
        visible: tileItem.tile.canFreeSpace === true
        height: visible ? implicitHeight : 0
        enabled: tileItem.tile.scanning !== true
      }
      MenuSeparator {}
      AppMenuItem {
        value: "stop"; iconName: "folder_off"; label: "Stop watching"; subtitle: tileItem.tile.keepsText || ""
      }
    }
  }
}
