import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.People

// Every face that counts as one person: select faces to take them out or move them to a new person, or
// open one face's menu. State and flows live in the face model the launcher makes for this screen.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  property var routePage: null
  signal back()
  objectName: "facesScreen"
  color: Theme.surface
  focus: true

  readonly property string routeKey: routePage && routePage.args && routePage.args.key ? routePage.args.key : ""
  property QtObject faces: null
  readonly property bool selecting: faces ? faces.selecting : false

  function attach() {
    if (faces || !model || routeKey === "") return
    faces = model.open(routeKey, routePage && routePage.key ? routePage.key : "")
  }
  onModelChanged: attach()
  onRouteKeyChanged: attach()
  Component.onCompleted: { attach(); forceActiveFocus() }
  Component.onDestruction: if (model && faces) model.close(faces)

  Keys.onPressed: (event) => { event.accepted = screen.faces ? screen.faces.keyPressed(event.key, event.modifiers) : false }

  Connections {
    target: screen.faces ? screen.faces.dialogs : null
    function onConfirmAsked(title, text, confirmLabel, destructive) {
      const dialogs = screen.faces.dialogs
      Dialogs.confirmDialog(screen, {title: title, text: text, confirmLabel: confirmLabel, destructive: destructive},
                            (yes) => dialogs.answer(yes))
    }
  }

  Item {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    FadeSwitcher {
      anchors.fill: parent
      key: screen.selecting
      component: barOfTheMoment
    }
  }

  // Each bar made keeps the kind it was made for, so the one fading out does not turn into the other.
  Component {
    id: barOfTheMoment
    Loader {
      width: appBar.width
      height: appBar.height
      property bool selectionKind: false
      Component.onCompleted: {
        selectionKind = screen.selecting
        sourceComponent = selectionKind ? selectionBar : plainBar
      }
    }
  }

  Component {
    id: plainBar
    RowLayout {
      width: appBar.width
      height: appBar.height
      spacing: 0
      AppMenuButton {
        visible: screen.canGoBack
        Layout.leftMargin: 8
        iconName: "arrow_back"
        tooltip: "Back"
        onClicked: screen.back()
      }
      OneLineText {
        Layout.leftMargin: screen.canGoBack ? 8 : 16
        Layout.fillWidth: true
        text: screen.faces ? screen.faces.title : "Faces"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  Component {
    id: selectionBar
    RowLayout {
      width: appBar.width
      height: appBar.height
      spacing: 4
      readonly property bool wide: screen.width >= 560
      AppMenuButton {
        objectName: "facesClear"
        Layout.leftMargin: 8
        iconName: "close"
        tooltip: "Clear selection (Esc)"
        onClicked: screen.faces.clearSelection()
      }
      OneLineText {
        Layout.leftMargin: 8
        Layout.fillWidth: true
        text: screen.faces ? screen.faces.selectionTitle : ""
        font: Theme.titleLarge
        color: Theme.onSurface
      }
      AppButton {
        objectName: "notThisText"
        visible: parent.wide
        text: "Not this person"
        onClicked: screen.faces.notThis()
      }
      AppButton {
        objectName: "moveOutText"
        visible: parent.wide
        Layout.rightMargin: 8
        text: "Move to new person"
        onClicked: screen.faces.moveOut()
      }
      AppMenuButton {
        objectName: "notThisIcon"
        visible: !parent.wide
        iconName: "person_remove"
        tooltip: "Not this person"
        onClicked: screen.faces.notThis()
      }
      AppMenuButton {
        objectName: "moveOutIcon"
        visible: !parent.wide
        Layout.rightMargin: 8
        iconName: "person_add"
        tooltip: "Move to new person"
        onClicked: screen.faces.moveOut()
      }
    }
  }

  Flickable {
    id: list
    objectName: "facesGrid"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.faces ? screen.faces.hasEntry : false
    opacity: visible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
    contentWidth: width
    contentHeight: grid.height + 32
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: AppScrollBar {}

    Item {
      id: grid
      readonly property var tiles: screen.faces ? screen.faces.faces : []
      readonly property int columns: Math.max(1, Math.ceil((list.width - 32 + 8) / (96 + 8)))
      readonly property real side: (list.width - 32 - (columns - 1) * 8) / columns
      x: 16
      y: 16
      width: list.width - 32
      height: tiles.length === 0 ? 0 : Math.ceil(tiles.length / columns) * (side + 8) - 8
      Repeater {
        model: grid.tiles
        delegate: FaceTile {
          required property var modelData
          required property int index
          tile: modelData
          tileIndex: index
          x: (index % grid.columns) * (grid.side + 8)
          y: Math.floor(index / grid.columns) * (grid.side + 8)
          width: grid.side
          height: grid.side
        }
      }
    }
  }

  AppMenu {
    id: faceMenu
    objectName: "faceMenu"
    property int faceIndex: -1
    onChosen: (value) => screen.faces.chooseFaceAction(faceIndex, value)
    AppMenuItem {
      objectName: "faceOpen"
      value: "open"
      height: 48
      label: "Open photo"
      iconName: "photo"
    }
    AppMenuItem {
      objectName: "faceCover"
      value: "cover"
      height: 48
      label: "Use as top face"
      iconName: "star_outline"
      enabled: screen.faces && faceMenu.faceIndex >= 0 ? screen.faces.canUseAsTop(faceMenu.faceIndex) : false
    }
    AppMenuItem {
      objectName: "faceRemove"
      value: "remove"
      height: 48
      label: screen.faces ? screen.faces.notThisLabel : ""
      iconName: "person_off"
    }
  }

  component FaceTile: FocusScope {
    id: tileItem
    property var tile
    property int tileIndex: -1
    objectName: "faceTile:" + tile.id
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: "Face " + (tileIndex + 1)

    Rectangle {
      anchors.fill: parent
      radius: width / 2
      color: Theme.primary
      opacity: tileItem.tile.selected ? 0.24 : 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(120); easing.type: Easing.OutCubic } }
    }
    Item {
      anchors.centerIn: parent
      width: parent.width
      height: parent.height
      scale: tileItem.tile.selected ? 0.84 : 1
      Behavior on scale { NumberAnimation { duration: Theme.motion(120); easing.type: Easing.OutCubic } }
      FaceAvatar {
        anchors.centerIn: parent
        faceId: tileItem.tile.id
        size: parent.width
      }
      Rectangle {
        objectName: "topRing"
        anchors.fill: parent
        visible: tileItem.tile.top
        radius: width / 2
        color: "transparent"
        border.width: 3
        border.color: Theme.primary
      }
    }
    Rectangle {
      x: 2
      y: 2
      width: 26
      height: 26
      radius: 13
      color: Theme.surface
      opacity: tileItem.tile.selected ? 1 : 0
      visible: opacity > 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(120); easing.type: Easing.OutCubic } }
      Icon {
        anchors.centerIn: parent
        name: "check_circle"
        size: 22
        color: Theme.primary
      }
    }
    FocusRing {
      shown: tileItem.activeFocus
      ringRadius: tileItem.width / 2
    }
    MouseArea {
      anchors.fill: parent
      cursorShape: Qt.PointingHandCursor
      pressAndHoldInterval: 500
      onClicked: (mouse) => {
        tileItem.forceActiveFocus()
        const command = (mouse.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) !== 0
        if (screen.faces.click(tileItem.tileIndex, (mouse.modifiers & Qt.ShiftModifier) !== 0, command)) {
          faceMenu.faceIndex = tileItem.tileIndex
          faceMenu.popup(tileItem, 0, tileItem.height)
        }
      }
      onPressAndHold: screen.faces.longPress(tileItem.tileIndex)
    }
  }
}
