import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// One store in the stores list or, compact, in the storage card: its mark, name, role, space bar, what
// it holds and what is about to leave it. A full row opens the store's page.
AbstractButton {
  id: row
  property var entry: ({})
  property bool compact: false
  property var geometry: null
  property real inset: 16
  signal opened(string id)

  objectName: "storeRow"
  focusPolicy: compact ? Qt.NoFocus : Qt.StrongFocus
  hoverEnabled: !compact
  leftPadding: inset
  rightPadding: compact ? inset : inset - 4
  topPadding: compact ? 6 : 10
  bottomPadding: compact ? 6 : 10
  implicitWidth: 360
  implicitHeight: content.implicitHeight + topPadding + bottomPadding
  Accessible.name: entry.name || ""
  onClicked: if (!compact) row.opened(entry.id)

  background: Rectangle {
    color: row.hovered ? Theme.hoverTint : "transparent"
    FocusRing { anchors.fill: parent; shown: row.visualFocus }
  }

  contentItem: RowLayout {
    id: content
    spacing: 8
    ColumnLayout {
      Layout.fillWidth: true
      spacing: row.compact ? 4 : 6
      RowLayout {
        Layout.fillWidth: true
        spacing: 8
        StoreMark {
          size: row.compact ? 20 : 24
          colorIndex: row.entry.colour || 0
          initial: row.entry.initial || "?"
        }
        Text {
          objectName: "storeName"
          textFormat: Text.PlainText
          Layout.preferredWidth: Math.min(implicitWidth, content.width * 0.6)
          text: row.entry.name || ""
          font.family: Theme.bodyLarge.family
          font.pixelSize: Theme.bodyLarge.pixelSize
          font.weight: Font.DemiBold
          color: Theme.onSurface
          elide: Text.ElideRight
          maximumLineCount: 1
        }
        Text {
          objectName: "storeSubtitle"
          textFormat: Text.PlainText
          Layout.fillWidth: true
          text: row.entry.subtitle || ""
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
          elide: Text.ElideRight
          maximumLineCount: 1
        }
      }
      StoreSpaceBar {
        Layout.fillWidth: true
        colorIndex: row.entry.colour || 0
        originals: row.entry.originals || 0
        used: row.entry.used === undefined ? -1 : row.entry.used
        free: row.entry.free === undefined ? -1 : row.entry.free
        barHeight: row.compact ? 4 : 6
        geometry: row.geometry
      }
      Text {
        objectName: "storeDetail"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: row.entry.detail || ""
        font: Theme.bodySmall
        color: row.entry.refused ? Theme.error : Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
      Text {
        objectName: "storeResting"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: text !== ""
        text: row.entry.resting || ""
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
    }
    Icon {
      visible: !row.compact
      name: "chevron_right"
      size: 20
      Layout.alignment: Qt.AlignVCenter
    }
  }
}
