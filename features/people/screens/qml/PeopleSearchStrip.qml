import QtQuick
import Ombrel.Ui
import Ombrel.People

// The named people a search finds, one chip each; nothing at all when none fits.
Item {
  id: root
  property var model
  readonly property bool hasPeople: model !== undefined && model !== null && model.chips.length > 0
  width: parent ? parent.width : implicitWidth
  implicitHeight: switcher.implicitHeight

  FadeSwitcher {
    id: switcher
    width: root.width
    key: root.hasPeople
    component: strip
  }

  Component {
    id: strip
    // Made again at each change between nothing and a strip, to cross-fade.
    Item {
      width: root.width
      implicitHeight: root.hasPeople ? 64 : 0
      visible: root.hasPeople
      ListView {
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        leftMargin: 16
        rightMargin: 16
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.model ? root.model.chips : []
        delegate: Rectangle {
          required property var modelData
          objectName: "peopleChip:" + modelData.key
          height: 48
          width: chipRow.implicitWidth + 24
          radius: height / 2
          color: chipArea.containsMouse ? Theme.surfaceContainerHighest : Theme.surfaceContainerHigh
          Accessible.role: Accessible.Button
          Accessible.name: modelData.label
          Row {
            id: chipRow
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            FaceAvatar {
              anchors.verticalCenter: parent.verticalCenter
              faceId: modelData.faceId
              size: 32
            }
            Text {
              anchors.verticalCenter: parent.verticalCenter
              textFormat: Text.PlainText
              text: modelData.label
              font: Theme.labelLarge
              color: Theme.onSurface
            }
          }
          MouseArea {
            id: chipArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.model.openPerson(modelData.key)
          }
        }
      }
    }
  }
}
