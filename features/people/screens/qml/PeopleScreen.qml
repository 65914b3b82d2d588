import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.People

// The People destination: every person as a round face with a name and a count, the named first, the
// unnamed in a grid that folds, the scan's banner on top. State and flows live in the model.
// A scope of its own: the cells are made again at every change of the selection, and the focus of a cell
// that goes falls back to the screen, where M, H and Escape are read, not to the page above it.
FocusScope {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "peopleScreen"
  focus: true

  Rectangle {
    anchors.fill: parent
    color: Theme.surface
  }

  readonly property string body: model ? model.body : "loading"
  readonly property bool selecting: model ? model.selecting : false

  Keys.onPressed: (event) => {
    if (!screen.model) return
    const field = screen.Window.activeFocusItem
    const typing = field !== null && field !== undefined && ("cursorPosition" in field) && ("selectByMouse" in field)
    event.accepted = screen.model.keyPressed(event.key, event.modifiers, typing)
  }

  // The model's questions, asked with the kit's dialogs; a dismissed one answers null.
  Connections {
    target: screen.model ? screen.model.dialogs : null
    function onConfirmAsked(title, text, confirmLabel, destructive) {
      const dialogs = screen.model.dialogs
      Dialogs.confirmDialog(screen, {title: title, text: text, confirmLabel: confirmLabel, destructive: destructive},
                            (yes) => dialogs.answer(yes))
    }
    function onNameAsked(title, current) {
      const dialogs = screen.model.dialogs
      Dialogs.showAppDialog(screen, nameDialog, {dialogTitle: title, initial: current},
                            (value) => dialogs.answer(typeof value === "string" ? value : null))
    }
    function onSameNameAsked(title, mergeLines) {
      const dialogs = screen.model.dialogs
      Dialogs.showAppNotesDialog(screen, title, [
          {value: true, label: "Merge them", details: mergeLines, destructive: true},
          {value: false, label: "Keep two people", details: ["Both go by this name"]}],
          [], (value) => dialogs.answer(value === undefined ? null : value))
    }
  }

  Component {
    id: nameDialog
    PersonNameDialog {}
  }

  BackStep {
    active: screen.model ? screen.model.hasBackStep : false
    onBack: screen.model.backRequested()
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
      OneLineText {
        Layout.leftMargin: Theme.compact ? 24 : 16
        Layout.fillWidth: true
        text: screen.model ? screen.model.barTitle : "People"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
      AppMenuButton {
        objectName: "peopleMore"
        Layout.rightMargin: 8
        visible: screen.model ? screen.model.hasMore : false
        tooltip: "More"
        onSelected: screen.model.switchView()
        AppMenuItem {
          objectName: "peopleMoreEntry"
          value: "switch"
          label: screen.model ? screen.model.moreLabel : ""
          iconName: screen.model && screen.model.hiddenView ? "people" : "visibility_off"
        }
      }
    }
  }

  Component {
    id: selectionBar
    RowLayout {
      width: appBar.width
      height: appBar.height
      spacing: 0
      AppMenuButton {
        objectName: "peopleDeselect"
        Layout.leftMargin: 8
        iconName: "close"
        tooltip: "Deselect all (Esc)"
        onClicked: screen.model.clearSelection()
      }
      OneLineText {
        Layout.leftMargin: 8
        Layout.fillWidth: true
        text: screen.model ? screen.model.selectionTitle : ""
        font: Theme.titleLarge
        color: Theme.onSurface
      }
      AppMenuButton {
        objectName: "peopleMerge"
        iconName: "merge"
        tooltip: "Merge (M)"
        enabled: screen.model ? screen.model.canMerge : false
        onClicked: screen.model.merge()
      }
      AppMenuButton {
        objectName: "peopleHide"
        Layout.rightMargin: 8
        iconName: screen.model && screen.model.hiddenView ? "visibility" : "visibility_off"
        tooltip: screen.model && screen.model.hiddenView ? "Show again (H)" : "Hide (H)"
        onClicked: screen.model.hideOrShow()
      }
    }
  }

  Item {
    id: content
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom

    AppSpinner {
      anchors.centerIn: parent
      // Not `shown`, which would skip the delay: a quick load shows no spinner at all.
      visible: screen.body === "loading"
    }

    EmptyState {
      objectName: "peopleFailed"
      anchors.fill: parent
      visible: screen.body === "failed"
      iconName: "error_outline"
      title: "Could not load people"
      text: "The local index could not be read."
      action: AppButton {
        text: "Try again"
        variant: "outlined"
        onClicked: screen.model.retry()
      }
    }

    EmptyState {
      objectName: "peopleNoHidden"
      anchors.fill: parent
      visible: screen.body === "noHidden"
      iconName: "visibility"
      title: "No hidden people"
      action: AppButton {
        text: "Back to everyone"
        variant: "outlined"
        onClicked: screen.model.switchView()
      }
    }

    FadeIn {
      objectName: "peopleArriving"
      anchors.fill: parent
      duration: Theme.motion(180)
      visible: screen.body === "arriving"
      Item {
        width: content.width
        height: content.height
        AppSpinner {
          anchors.centerIn: parent
          shown: true
        }
      }
    }

    EmptyState {
      objectName: "peopleEmpty"
      anchors.fill: parent
      visible: screen.body === "empty"
      iconName: "face"
      title: screen.model ? screen.model.emptyTitle : ""
      text: "A person appears once their face is in 3 photos or videos."
      // Its width as its implicit one: the empty state centres its action by that.
      action: FaceScanBanner {
        implicitWidth: 420
        model: screen.model ? screen.model.banner : null
      }
    }

    Flickable {
      id: list
      objectName: "peopleList"
      anchors.fill: parent
      visible: screen.body === "list"
      opacity: visible ? 1 : 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
      contentWidth: width
      contentHeight: column.implicitHeight + 16
      boundsBehavior: Flickable.StopAtBounds
      clip: true
      ScrollBar.vertical: AppScrollBar {}

      Column {
        id: column
        width: list.width
        FaceScanBanner {
          width: column.width
          model: screen.model ? screen.model.banner : null
        }
        PeopleGrid {
          objectName: "namedGrid"
          cells: screen.model ? screen.model.named : []
        }
        Rectangle {
          id: unnamedHeader
          objectName: "unnamedHeader"
          visible: screen.model ? screen.model.unnamed.length > 0 : false
          width: column.width
          height: visible ? 48 : 0
          color: headerArea.containsMouse ? Theme.hoverTint : "transparent"
          Accessible.role: Accessible.Button
          Accessible.name: "Unnamed"
          Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Icon {
              anchors.verticalCenter: parent.verticalCenter
              name: "chevron_right"
              size: 22
              rotation: screen.model && screen.model.unnamedOpen ? 90 : 0
              Behavior on rotation { NumberAnimation { duration: Theme.motion(120) } }
            }
            Text {
              anchors.verticalCenter: parent.verticalCenter
              textFormat: Text.PlainText
              text: "Unnamed"
              font: Theme.titleSmall
              color: Theme.onSurface
            }
            Text {
              anchors.verticalCenter: parent.verticalCenter
              textFormat: Text.PlainText
              text: screen.model ? screen.model.unnamedCount : ""
              font: Theme.bodyMedium
              color: Theme.onSurfaceVariant
            }
          }
          MouseArea {
            id: headerArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: screen.model.toggleUnnamed()
          }
        }
        PeopleGrid {
          id: unnamedGrid
          objectName: "unnamedGrid"
          visible: screen.model ? screen.model.unnamedGridShown : false
          cells: visible ? screen.model.unnamed : []
          opacity: 1
          onVisibleChanged: if (visible && screen.model.unnamedFadesIn && !Theme.reducedMotion) fade.restart()
          NumberAnimation { id: fade; target: unnamedGrid; property: "opacity"; from: 0; to: 1; duration: Theme.fadeMs }
        }
      }
    }
  }

  // One grid of people: tiles at most 132 wide, 8 apart.
  component PeopleGrid: Item {
    id: grid
    property var cells: []
    readonly property real side: 16
    readonly property int columns: Math.max(1, Math.ceil((width - 2 * side + 8) / (132 + 8)))
    readonly property real tileWidth: (width - 2 * side - (columns - 1) * 8) / columns
    readonly property real tileHeight: 136 + Math.round(36 * Theme.textScale)
    width: column.width
    height: cells.length === 0 ? 0 : Math.ceil(cells.length / columns) * (tileHeight + 8) + 8
    Repeater {
      model: grid.cells
      delegate: PersonCell {
        required property var modelData
        required property int index
        cell: modelData
        x: grid.side + (index % grid.columns) * (grid.tileWidth + 8)
        y: 8 + Math.floor(index / grid.columns) * (grid.tileHeight + 8)
        width: grid.tileWidth
        height: grid.tileHeight
      }
    }
  }

  component PersonCell: FocusScope {
    id: cell
    property var cell
    objectName: "personCell:" + cell.cell.key
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: cell.cell.name !== "" ? cell.cell.name : "Unnamed"
    Keys.onPressed: (event) => {
      if (event.key === Qt.Key_Space) {
        screen.model.toggle(cell.cell.key)
        event.accepted = true
      } else if (event.key === Qt.Key_F2) {
        screen.model.rename(cell.cell.key)
        event.accepted = true
      }
    }

    Rectangle {
      anchors.fill: parent
      radius: 12
      color: area.containsMouse ? Theme.hoverTint : "transparent"
      FocusRing {
        shown: cell.activeFocus
        ringRadius: 12
      }
    }

    ContainerSource {
      id: face
      anchors.horizontalCenter: parent.horizontalCenter
      y: 8
      width: 104
      height: 104
      tag: "/people/" + cell.cell.key
      radius: 52
      FaceAvatar {
        anchors.fill: parent
        faceId: cell.cell.faceId
        size: 104
      }
    }
    Rectangle {
      objectName: "checkBadge"
      x: face.x + face.width - width + 2
      y: face.y + face.height - height + 2
      width: 28
      height: 28
      radius: 14
      color: Theme.primary
      opacity: cell.cell.selected ? 1 : 0
      visible: opacity > 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
      Icon {
        anchors.centerIn: parent
        name: "check"
        size: 18
        color: Theme.onPrimary
      }
    }
    Text {
      id: nameText
      anchors.top: face.bottom
      anchors.topMargin: 8
      x: 4
      width: parent.width - 8
      textFormat: Text.PlainText
      horizontalAlignment: Text.AlignHCenter
      wrapMode: Text.Wrap
      maximumLineCount: 2
      elide: Text.ElideRight
      text: cell.cell.name !== "" ? cell.cell.name : "Unnamed"
      font: Theme.labelLarge
      color: cell.cell.name !== "" ? Theme.onSurface : Theme.onSurfaceVariant
    }
    Text {
      anchors.top: nameText.bottom
      x: 4
      width: parent.width - 8
      textFormat: Text.PlainText
      horizontalAlignment: Text.AlignHCenter
      text: cell.cell.count
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
    }
    MouseArea {
      id: area
      anchors.fill: parent
      hoverEnabled: true
      cursorShape: Qt.PointingHandCursor
      acceptedButtons: Qt.LeftButton | Qt.RightButton
      pressAndHoldInterval: 500
      onClicked: (mouse) => {
        cell.forceActiveFocus()
        if (mouse.button === Qt.RightButton) screen.model.toggle(cell.cell.key)
        else {
          if (!screen.selecting) PageMotion.arm(face.tag)
          screen.model.tap(cell.cell.key)
        }
      }
      onPressAndHold: screen.model.toggle(cell.cell.key)
    }
  }
}
