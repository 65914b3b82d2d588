import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The folders a move left empty, each ticked; closing with "Remove" gives the ones still ticked.
AppSheet {
  id: sheet
  objectName: "emptyFoldersSheet"
  scrollable: false
  // {path, name, place}
  property var folders: []
  property var unticked: ({})
  readonly property var chosen: folders.filter((f) => unticked[f.path] !== true).map((f) => f.path)
  readonly property int rowHeight: Math.ceil(Math.min(200, Math.max(Theme.compact ? 50 : 60,
      1.4 * Theme.textScale * (Theme.compact ? 14 : 16) + 1.4 * Theme.textScale * 12 + 14)))
  signal chose(var paths)

  function toggle(path) {
    const next = Object.assign({}, unticked)
    next[path] = next[path] !== true
    unticked = next
  }

  ColumnLayout {
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    spacing: 8
    Text {
      Layout.fillWidth: true
      textFormat: Text.PlainText
      text: "Empty folders left behind"
      font: Theme.titleMedium
      color: Theme.onSurface
    }
    ListView {
      id: list
      Layout.fillWidth: true
      Layout.preferredHeight: Math.min(count * sheet.rowHeight, sheet.windowHeight * 0.8 - 140)
      clip: true
      model: sheet.folders
      delegate: Item {
        required property var modelData
        width: list.width
        height: sheet.rowHeight
        RowLayout {
          anchors.fill: parent
          anchors.leftMargin: 8
          anchors.rightMargin: 8
          spacing: 12
          // A box of our own, as on the check list.
          Rectangle {
            readonly property bool ticked: sheet.unticked[modelData.path] !== true
            implicitWidth: 18
            implicitHeight: 18
            radius: 2
            color: ticked ? Theme.primary : "transparent"
            border.width: ticked ? 0 : 2
            border.color: Theme.onSurfaceVariant
            Icon { anchors.centerIn: parent; visible: parent.ticked; name: "check"; size: 14; color: Theme.onPrimary }
          }
          Rectangle {
            implicitWidth: 36
            implicitHeight: 36
            radius: 6
            color: Theme.surfaceContainer
            Icon { anchors.centerIn: parent; name: "folder"; size: 20; color: Theme.onSurfaceVariant }
          }
          ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            MiddleText { Layout.fillWidth: true; fullText: modelData.name; font: Theme.bodyMedium; color: Theme.onSurface }
            Text {
              Layout.fillWidth: true
              textFormat: Text.PlainText
              text: modelData.place
              maximumLineCount: 2
              wrapMode: Text.Wrap
              elide: Text.ElideRight
              font: Theme.bodySmall
              color: Theme.onSurfaceVariant
            }
          }
        }
        MouseArea { anchors.fill: parent; onClicked: sheet.toggle(modelData.path) }
      }
    }
    RowLayout {
      Layout.fillWidth: true
      spacing: 8
      Item { Layout.fillWidth: true }
      AppButton { text: "Cancel"; onClicked: sheet.close() }
      AppButton {
        objectName: "removeEmptyFoldersButton"
        variant: "filled"
        text: "Remove " + sheet.chosen.length.toLocaleString(Qt.locale("en_US"), "f", 0)
        enabled: sheet.chosen.length > 0
        onClicked: {
          const paths = sheet.chosen
          sheet.close()
          sheet.chose(paths)
        }
      }
    }
  }
}
