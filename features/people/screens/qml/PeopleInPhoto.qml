import QtQuick
import Ombrel.Ui
import Ombrel.People

// The people of the photo shown, one chip per face: a tap opens the person; a long press, a secondary
// click or Delete offers to take the face out of that person. The viewer's info row holds it.
Item {
  id: root
  property var model
  readonly property var chips: model ? model.chips : []
  readonly property bool hasPeople: chips.length > 0
  width: parent ? parent.width : implicitWidth
  implicitHeight: hasPeople ? flow.implicitHeight + 8 : 0

  Flow {
    id: flow
    objectName: "peopleInPhoto"
    y: 4
    width: root.width
    spacing: 4
    Repeater {
      model: root.chips
      delegate: FocusScope {
        id: chip
        required property var modelData
        required property int index
        objectName: "faceInPhoto:" + modelData.faceId
        width: 68
        height: 40 + 4 + nameText.implicitHeight + 4
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: modelData.name
        function openMenu() {
          menu.chipIndex = index
          menuItem.label = root.model.notLabel(index)
          menu.popup(chip, 0, chip.height)
        }
        Keys.onPressed: (event) => {
          if (event.key === Qt.Key_Delete) {
            openMenu()
            event.accepted = true
          }
        }
        Rectangle {
          anchors.fill: parent
          radius: 8
          color: area.containsMouse ? Theme.hoverTint : "transparent"
          FocusRing {
            shown: chip.activeFocus
            ringRadius: 8
          }
        }
        FaceAvatar {
          anchors.horizontalCenter: parent.horizontalCenter
          y: 2
          faceId: chip.modelData.faceId
          size: 40
        }
        Text {
          id: nameText
          y: 46
          x: 2
          width: parent.width - 4
          textFormat: Text.PlainText
          horizontalAlignment: Text.AlignHCenter
          elide: Text.ElideRight
          maximumLineCount: 1
          text: chip.modelData.name
          font: Theme.labelSmall
          color: chip.modelData.named ? Theme.onSurface : Theme.onSurfaceVariant
        }
        MouseArea {
          id: area
          anchors.fill: parent
          hoverEnabled: true
          cursorShape: Qt.PointingHandCursor
          acceptedButtons: Qt.LeftButton | Qt.RightButton
          pressAndHoldInterval: 500
          onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton) chip.openMenu()
            else root.model.openPerson(chip.index)
          }
          onPressAndHold: chip.openMenu()
        }
      }
    }
  }

  AppMenu {
    id: menu
    objectName: "faceInPhotoMenu"
    property int chipIndex: -1
    onChosen: root.model.notThisPerson(chipIndex)
    AppMenuItem {
      id: menuItem
      objectName: "notThisPerson"
      value: "remove"
      height: 48
      iconName: "person_off"
    }
  }
}
