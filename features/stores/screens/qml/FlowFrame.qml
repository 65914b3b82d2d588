import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The frame of every step-by-step store dialog: the steps, cross-faded when `stepKey` changes, and the
// row of actions under a divider. `stepDelegate` makes one FlowStep for a key; a step that leaves keeps
// showing what it showed while it fades, but takes no focus and answers no key. One frame after a
// switch the first editable field of the new step takes the focus, unless the user put it elsewhere. A
// window that splits up making objects makes the new step between frames while the old one fades out.
FocusScope {
  id: frame
  property var host: null
  property bool dialogMode: host ? host.dialogMode : true
  property var stepKey
  property Component stepDelegate
  property string primaryLabel: ""
  property bool primaryEnabled: true
  property string secondaryLabel: ""
  property bool secondaryEnabled: true
  property bool secondaryCancels: false
  property bool backShown: false
  signal primaryPressed()
  signal secondaryPressed()
  signal backPressed()
  readonly property var currentStep: current
  property var current: null

  function close() { if (host) host.finish(undefined) }

  function editableField(item) {
    if (!item || !item.visible || !item.enabled) return null
    if (item.readOnly === false && item.cursorPosition !== undefined && item.activeFocusOnTab) return item
    for (let i = 0; i < item.children.length; ++i) {
      const found = editableField(item.children[i])
      if (found) return found
    }
    return null
  }

  function focusInto(layer) {
    if (!layer || layer !== current || layer.leaving) return
    if (Window.activeFocusItem && Window.activeFocusItem !== frame && Window.activeFocusItem !== host?.contentItem) return
    const field = editableField(layer)
    if (field) field.forceActiveFocus(Qt.TabFocusReason)
  }

  // The key the current layer shows: a binding that hands over the same key again switches nothing.
  property var shownKey: undefined
  // The step still being made, a piece between frames, when the window splits the making up.
  property var pending: null

  function showStep() {
    if (!stepDelegate || stepKey === undefined) return
    if (current && stepKey === shownKey) return
    shownKey = stepKey
    const old = current
    if (old && !old.leaving) {
      const hadFocus = old.activeFocus || (Window.activeFocusItem && old.contains(old.mapFromItem(Window.activeFocusItem, 0, 0)))
      old.leaving = true
      if (hadFocus) frame.forceActiveFocus(Qt.OtherFocusReason)
      old.opacity = 0
      // Gone once the fade's last frame is shown, in the pause before the next tick: its deletion between
      // that tick and its frame would hold the frame up. The timer catches a fade that never ran.
      old.opacityChanged.connect(() => {
        frame.placeWaiting()
        if (old.opacity === 0) frame.whenShown(() => { if (old) old.destroy() })
      })
      old.destroy(Theme.reducedMotion ? 0 : 250)
    }
    // A step made in one go would hold up the frame the fade starts with: it is made between frames while
    // the old one fades out, from the next turn of the event loop, once the fade's clock runs, so the
    // fade's frames keep their pace. The first step comes with the frame.
    const fadesIn = old !== null
    const key = stepKey
    const waiting = {}
    pending = waiting
    waiting.begin = () => {
      if (pending !== waiting) return
      // It joins the stage once made: one overtaken by a later switch never shows, nor takes the focus.
      const making = stepDelegate.incubateObject(null, {stepKey: key, dialogMode: dialogMode, opacity: fadesIn ? 0 : 1,
                                                         width: stage.width, height: stage.height},
                                                 fadesIn ? Qt.Asynchronous : Qt.Synchronous)
      pending = making
      const place = () => {
        if (pending !== making) {
          making.object.destroy()
          return
        }
        pending = null
        const layer = making.object
        layer.parent = stage
        layer.width = Qt.binding(() => stage.width)
        layer.height = Qt.binding(() => stage.height)
        current = layer
        if (fadesIn) layer.opacity = 1
        frame.whenShown(() => frame.focusInto(layer))
      }
      const made = fadesIn && !Theme.reducedMotion ? () => { waitingPlace = place; frameWait.restart() } : place
      if (making.status === Component.Ready) made()
      else making.onStatusChanged = (status) => { if (status === Component.Ready) made() }
    }
    if (fadesIn) Qt.callLater(waiting.begin)
    else waiting.begin()
  }

  // A step made while the old one fades joins the stage on one of the fade's frames: placed in a frame of
  // its own just before one of the fade's, it would take that frame's turn and leave a gap after it. The
  // timer places it when no fade frame comes.
  property var waitingPlace: null
  function placeWaiting() {
    const place = waitingPlace
    waitingPlace = null
    frameWait.stop()
    if (place) place()
  }
  Timer { id: frameWait; interval: 20; onTriggered: frame.placeWaiting() }

  // Work that follows a change of step (the focus moving in, a faded step going) waits for the frame
  // that shows the change and runs after it: run between a tick of the fade and the tick's frame, it
  // would hold that frame up. Without a fade it runs on the next turn of the loop; the timer runs it
  // when no frame comes.
  property var afterShown: []
  function whenShown(work) {
    if (Theme.reducedMotion || !Window.window) {
      Qt.callLater(work)
      return
    }
    afterShown.push(work)
    shownWait.restart()
  }
  function runAfterShown() {
    shownWait.stop()
    const works = afterShown
    afterShown = []
    for (const work of works) work()
  }
  Timer { id: shownWait; interval: 50; onTriggered: frame.runAfterShown() }
  Connections {
    target: frame.Window.window
    enabled: shownWait.running
    // After the frame's own work, not inside it.
    function onFrameSwapped() { Qt.callLater(frame.runAfterShown) }
  }

  // A key pressed before the new step is made finishes making it first, and moves the focus in: a digit
  // picks from the new step.
  Keys.onPressed: (event) => {
    if (pending && pending.begin) pending.begin()
    if (pending) pending.forceCompletion()
    frame.placeWaiting()
    frame.runAfterShown()
    event.accepted = false
  }

  onStepKeyChanged: showStep()
  Component.onCompleted: showStep()

  ColumnLayout {
    anchors.fill: parent
    spacing: 0

    // The whole-window page's bar: back while there is a way back, else close.
    RowLayout {
      visible: !frame.dialogMode
      Layout.fillWidth: true
      Layout.preferredHeight: 56
      Layout.leftMargin: 4
      AppButton {
        objectName: "flowBarButton"
        text: ""
        Accessible.name: frame.backShown ? "Back" : "Close"
        ToolTip.visible: hovered
        ToolTip.text: frame.backShown ? "Back" : "Close (Esc)"
        implicitWidth: 48
        onClicked: frame.backShown ? frame.backPressed() : frame.close()
        Icon { anchors.centerIn: parent; name: frame.backShown ? "arrow_back" : "close"; color: Theme.onSurface }
      }
      Item { Layout.fillWidth: true }
    }

    Item {
      id: stage
      Layout.fillWidth: true
      Layout.fillHeight: true
    }

    Rectangle {
      Layout.fillWidth: true
      Layout.preferredHeight: 1
      color: Theme.outlineVariant
    }
    RowLayout {
      Layout.fillWidth: true
      Layout.leftMargin: frame.dialogMode ? 16 : 8
      Layout.rightMargin: frame.dialogMode ? 24 : 16
      Layout.topMargin: 12
      Layout.bottomMargin: 12
      spacing: 8
      AppButton {
        objectName: "flowBack"
        visible: frame.dialogMode && frame.backShown
        text: "Back"
        onClicked: frame.backPressed()
      }
      Item { Layout.fillWidth: true }
      AppButton {
        objectName: "flowSecondary"
        visible: frame.secondaryLabel !== ""
        enabled: frame.secondaryEnabled
        text: frame.secondaryLabel
        DialogRole.kind: frame.secondaryCancels ? DialogRole.Cancel : DialogRole.None
        onClicked: frame.secondaryPressed()
      }
      AppButton {
        objectName: "flowPrimary"
        visible: frame.primaryLabel !== ""
        enabled: frame.primaryEnabled
        variant: "filled"
        text: frame.primaryLabel
        DialogRole.kind: DialogRole.Action
        onClicked: frame.primaryPressed()
      }
    }
  }

  // The dialog's close button over its top right corner.
  AppButton {
    objectName: "flowClose"
    visible: frame.dialogMode
    anchors.top: parent.top
    anchors.right: parent.right
    anchors.margins: 12
    implicitWidth: 40
    text: ""
    Accessible.name: "Close"
    ToolTip.visible: hovered
    ToolTip.text: "Close (Esc)"
    onClicked: frame.close()
    Icon { anchors.centerIn: parent; name: "close"; color: Theme.onSurfaceVariant }
  }
}
