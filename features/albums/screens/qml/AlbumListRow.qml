import QtQuick
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Library

// One album in a list: its cover (or the album icon on a tinted square), its title and the detail with
// the item count, indented by its depth.
Item {
  id: row
  property string title: ""
  property string subtitle: ""
  property string coverFileId: ""
  // A round badge with this icon in place of the cover ("New album", "Top level").
  property string badgeIcon: ""
  property real indent: 16
  property bool hovering: false
  signal tapped()
  implicitHeight: subtitle === "" ? 60 : 64
  implicitWidth: 320

  Rectangle {
    anchors.fill: parent
    color: row.hovering ? Theme.withOpacity(Theme.primary, 0.12) : (mouse.containsMouse ? Theme.hoverTint : "transparent")
  }
  RowLayout {
    anchors.fill: parent
    anchors.leftMargin: row.indent
    anchors.rightMargin: 16
    spacing: 16
    Rectangle {
      Layout.preferredWidth: 44
      Layout.preferredHeight: 44
      radius: row.badgeIcon !== "" ? 22 : 6
      color: row.badgeIcon !== "" ? Theme.primaryContainer : Theme.secondaryContainer
      clip: true
      Icon {
        anchors.centerIn: parent
        visible: row.coverFileId === ""
        name: row.badgeIcon !== "" ? row.badgeIcon : "photo_album"
        size: 24
        color: row.badgeIcon !== "" ? Theme.onPrimaryContainer : Theme.onSecondaryContainer
      }
      CachedThumb {
        anchors.fill: parent
        visible: row.coverFileId !== "" && row.badgeIcon === ""
        fileId: row.coverFileId
        radius: 6
      }
    }
    ColumnLayout {
      Layout.fillWidth: true
      Layout.minimumWidth: 0
      spacing: 2
      Text {
        objectName: "albumRowTitle"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: row.title
        font: Theme.bodyLarge
        color: Theme.onSurface
        elide: Text.ElideRight
        maximumLineCount: 1
      }
      Text {
        Layout.fillWidth: true
        visible: row.subtitle !== ""
        textFormat: Text.PlainText
        text: row.subtitle
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        elide: Text.ElideRight
        maximumLineCount: 1
      }
    }
  }
  MouseArea {
    id: mouse
    anchors.fill: parent
    hoverEnabled: true
    cursorShape: Qt.PointingHandCursor
    onClicked: row.tapped()
  }
}
