import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.People

// One person's photos in the photo grid, with the person's own controls: the edit button in the title
// bar, the person's entries in the grid's menu and the keys F2, M, H and G. A person that left the index
// keeps its last grid; one that never showed photos says so. State and flows live in the person model.
FocusScope {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  property var routePage: null
  signal back()
  objectName: "personScreen"
  focus: true

  Rectangle {
    anchors.fill: parent
    color: Theme.surface
  }

  readonly property string routeKey: routePage && routePage.args && routePage.args.key ? routePage.args.key : ""
  property QtObject person: null
  readonly property string phase: person ? person.phase : "loading"

  function attach() {
    if (person || !model || routeKey === "") return
    person = model.open(routeKey)
  }
  onModelChanged: attach()
  onRouteKeyChanged: attach()
  Component.onCompleted: attach()
  Component.onDestruction: if (model && person) model.close(person)

  Keys.onPressed: (event) => {
    if (!screen.person) return
    const field = screen.Window.activeFocusItem
    const typing = field !== null && field !== undefined && ("cursorPosition" in field) && ("selectByMouse" in field)
    event.accepted = screen.person.keyPressed(event.key, event.modifiers, typing)
  }

  Connections {
    target: screen.person
    function onLeave() { screen.back() }
    function onGridPageChanged() { grid.reload() }
  }

  // The model's questions, asked with the kit's dialogs and sheets; a dismissed one answers null.
  Connections {
    target: screen.person ? screen.person.dialogs : null
    function onConfirmAsked(title, text, confirmLabel, destructive) {
      const dialogs = screen.person.dialogs
      Dialogs.confirmDialog(screen, {title: title, text: text, confirmLabel: confirmLabel, destructive: destructive},
                            (yes) => dialogs.answer(yes))
    }
    function onNameAsked(title, current) {
      const dialogs = screen.person.dialogs
      Dialogs.showAppDialog(screen, nameDialog, {dialogTitle: title, initial: current},
                            (value) => dialogs.answer(typeof value === "string" ? value : null))
    }
    function onSameNameAsked(title, mergeLines) {
      const dialogs = screen.person.dialogs
      Dialogs.showAppNotesDialog(screen, title, [
          {value: true, label: "Merge them", details: mergeLines, destructive: true},
          {value: false, label: "Keep two people", details: ["Both go by this name"]}],
          [], (value) => dialogs.answer(value === undefined ? null : value))
    }
    function onMergeIntoAsked(title, rows) {
      const dialogs = screen.person.dialogs
      Dialogs.showAppSheet(screen, mergeSheet, {title: title, rows: rows},
                           (value) => dialogs.answer(typeof value === "string" ? value : null))
    }
  }

  Component {
    id: nameDialog
    PersonNameDialog {}
  }
  Component {
    id: mergeSheet
    MergeIntoSheet {}
  }

  // The edit button the grid's title bar shows while the person is found.
  Component {
    id: editAction
    ToolButton {
      id: editButton
      objectName: "personEdit"
      visible: screen.person !== null && screen.person.found
      width: visible ? 40 : 0
      height: 40
      focusPolicy: Qt.NoFocus
      Accessible.name: screen.person ? screen.person.editTooltip : ""
      ToolTip.visible: hovered
      ToolTip.text: screen.person ? screen.person.editTooltip : ""
      ToolTip.delay: Theme.tooltipDelayMs
      onClicked: screen.person.rename()
      contentItem: Icon { name: "edit"; size: 22 }
      background: Rectangle { radius: 20; color: editButton.hovered ? Theme.hoverTint : "transparent" }
    }
  }

  // Without a grid: the way back, and why there is nothing.
  Item {
    id: plainBar
    visible: screen.phase !== "grid"
    width: parent.width
    height: 56
    ToolButton {
      id: backButton
      objectName: "personBack"
      visible: screen.canGoBack
      x: 8
      anchors.verticalCenter: parent.verticalCenter
      width: 40
      height: 40
      Accessible.name: "Back"
      onClicked: screen.back()
      contentItem: Icon { name: "arrow_back"; size: 22 }
      background: ToolBackground { radius: 20 }
    }
  }
  EmptyState {
    objectName: "personGone"
    anchors.centerIn: parent
    visible: screen.phase === "gone"
    iconName: "face"
    title: "This person is no longer here"
    text: "They were merged with someone, or their faces were grouped anew."
  }

  // The person's photos: the photo grid over their files, made anew only when those change.
  Loader {
    id: grid
    objectName: "personGrid"
    anchors.fill: parent
    readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("TimelineScreen") : ""
    readonly property bool wanted: screen.phase === "grid" && url !== ""
    focus: true
    function reload() {
      if (!wanted) return
      setSource(url, {model: FeatureScreens.modelOf("TimelineScreen"), routePage: screen.person.gridPage,
                      titleAction: editAction})
    }
    onWantedChanged: if (wanted) reload(); else source = ""
    onLoaded: {
      item.canGoBack = Qt.binding(() => screen.canGoBack)
      item.back.connect(() => screen.back())
      if (item.controller) screen.person.attachGrid(item.controller)
      item.controllerChanged.connect(() => { if (screen.person && item.controller) screen.person.attachGrid(item.controller) })
      item.forceActiveFocus()
    }
  }
}
