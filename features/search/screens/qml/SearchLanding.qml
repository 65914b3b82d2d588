import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.TimelineBars
import Ombrel.People

// What the search shows before anything is entered: this run's recent searches, the saved ones, a few
// people and tags. Sections with nothing to offer take no space.
Flickable {
  id: landing
  objectName: "searchLanding"
  property QtObject model: null
  signal manage()
  contentHeight: column.height + 16
  clip: true
  boundsBehavior: Flickable.StopAtBounds

  // A round badge over its label; the people row's cells.
  component LandingTile: Rectangle {
    id: tile
    property string label: ""
    default property alias badge: badgeCircle.data
    signal tapped()
    radius: 8
    implicitHeight: tileColumn.implicitHeight + 8
    color: tileMouse.containsMouse ? Theme.hoverTint : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: label
    Column {
      id: tileColumn
      x: 2
      y: 4
      width: tile.width - 4
      spacing: 4
      Rectangle {
        id: badgeCircle
        anchors.horizontalCenter: parent.horizontalCenter
        width: 48
        height: 48
        radius: 24
        color: Theme.surfaceContainerHighest
      }
      Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        text: tile.label
        font: Theme.bodySmall
        color: Theme.onSurface
        wrapMode: Text.Wrap
        maximumLineCount: 4
        elide: Text.ElideRight
      }
    }
    MouseArea { id: tileMouse; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: tile.tapped() }
  }

  ColumnLayout {
    id: column
    width: Math.min(landing.width, 640)
    x: (landing.width - width) / 2
    spacing: 0

    Reveal {
      objectName: "recentSection"
      Layout.fillWidth: true
      shown: landing.model && landing.model.recent.length > 0
      ColumnLayout {
        width: column.width
        spacing: 0
        SectionHeader {
          Layout.fillWidth: true
          title: "Recent"
          AppButton { objectName: "clearRecent"; text: "Clear"; implicitHeight: 32; leftPadding: 12; rightPadding: 12; onClicked: landing.model.clearRecent() }
        }
        Repeater {
          model: landing.model ? landing.model.recent : []
          delegate: Item {
            required property string modelData
            required property int index
            objectName: "recentRow" + index
            Layout.fillWidth: true
            implicitHeight: Math.max(40, recentText.implicitHeight + 8)
            Rectangle { anchors.fill: parent; color: recentMouse.containsMouse ? Theme.hoverTint : "transparent" }
            MouseArea { id: recentMouse; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: landing.model.useRecent(index) }
            Icon { id: recentIcon; x: 16; anchors.verticalCenter: parent.verticalCenter; name: "history"; size: 20; color: Theme.onSurfaceVariant }
            Text {
              id: recentText
              anchors.left: recentIcon.right
              anchors.leftMargin: 16
              anchors.right: removeRecent.left
              anchors.verticalCenter: parent.verticalCenter
              textFormat: Text.PlainText
              text: modelData
              font: Theme.bodyLarge
              color: Theme.onSurface
              wrapMode: Text.Wrap
              maximumLineCount: 2
              elide: Text.ElideRight
            }
            BarIconButton {
              id: removeRecent
              objectName: "removeRecent" + index
              anchors.right: parent.right
              anchors.rightMargin: 4
              anchors.verticalCenter: parent.verticalCenter
              iconName: "close"
              iconSize: 18
              tooltip: "Remove"
              onClicked: landing.model.removeRecent(index)
            }
          }
        }
      }
    }

    Reveal {
      objectName: "savedSection"
      Layout.fillWidth: true
      shown: landing.model && landing.model.saved.length > 0
      ColumnLayout {
        width: column.width
        spacing: 0
        SectionHeader {
          Layout.fillWidth: true
          title: "Saved"
          BarIconButton { objectName: "manageSaved"; iconName: "edit"; iconSize: 20; tooltip: "Rename or delete saved searches"; onClicked: landing.manage() }
        }
        Flow {
          Layout.fillWidth: true
          Layout.leftMargin: 16
          Layout.rightMargin: 16
          spacing: 8
          Repeater {
            model: landing.model ? landing.model.saved : []
            delegate: FilterChip {
              required property var modelData
              required property int index
              objectName: "savedChip" + index
              label: modelData.name
              iconName: "bookmark_border"
              onClicked: landing.model.useSaved(index)
            }
          }
        }
      }
    }

    Reveal {
      objectName: "peopleSection"
      Layout.fillWidth: true
      shown: landing.model && landing.model.people.length > 0
      ColumnLayout {
        width: column.width
        spacing: 0
        SectionHeader { Layout.fillWidth: true; title: "People" }
        Row {
          id: peopleRow
          // Five equal cells whatever the count, so a short row keeps its tiles' size.
          readonly property real cell: Math.min(400, column.width) / 5 - 16 / 5
          Layout.leftMargin: 8
          Layout.rightMargin: 8
          Repeater {
            model: landing.model ? landing.model.people : []
            delegate: LandingTile {
              required property var modelData
              required property int index
              objectName: "personTile" + index
              width: peopleRow.cell
              label: modelData.label
              onTapped: landing.model.openPerson(index)
              FaceAvatar { anchors.centerIn: parent; faceId: modelData.faceId; size: 48 }
            }
          }
          LandingTile {
            objectName: "allPeopleTile"
            width: peopleRow.cell
            label: "All"
            onTapped: landing.model.openAllPeople()
            Icon { anchors.centerIn: parent; name: "people_outline"; size: 24; color: Theme.primary }
          }
        }
      }
    }

    Reveal {
      objectName: "tagsSection"
      Layout.fillWidth: true
      shown: landing.model && landing.model.tags.length > 0
      ColumnLayout {
        width: column.width
        spacing: 0
        SectionHeader { Layout.fillWidth: true; title: "Tags" }
        Flow {
          Layout.fillWidth: true
          Layout.leftMargin: 16
          Layout.rightMargin: 16
          spacing: 8
          Repeater {
            model: landing.model ? landing.model.tags : []
            delegate: FilterChip {
              required property string modelData
              required property int index
              objectName: "tagChip" + index
              label: modelData
              iconName: "sell"
              onClicked: landing.model.openTag(index)
            }
          }
          FilterChip { objectName: "allTagsChip"; label: "All"; onClicked: landing.model.openAllTags() }
        }
      }
    }
  }
}
