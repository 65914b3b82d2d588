import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Ombrel.Ui

// A panel for a short task. A window 700 wide or more shows it as a centred dialog, a narrower one as a
// sheet that slides up from the bottom edge; the form is chosen when it opens. Both take the dialog keys,
// and their content scrolls when taller than 85 % of the window.
Popup {
  id: sheet
  default property alias body: bodyColumn.data
  property bool scrollable: true
  // The caller's maximum width, 0 for none.
  property real constraintMaxWidth: 0
  property bool dismissible: true
  property bool wide: true
  property bool reducedAtOpen: false
  property var result: undefined
  readonly property alias keys: keys
  readonly property real windowWidth: parent ? parent.width : 0
  readonly property real windowHeight: parent ? parent.height : 0
  readonly property real maxContentHeight: windowHeight * 0.85
  signal finished(var value)

  function finish(value) {
    result = value
    close()
  }

  parent: T.Overlay.overlay
  modal: true
  focus: true
  closePolicy: dismissible ? Popup.CloseOnPressOutside : Popup.NoAutoClose
  padding: 0
  topPadding: wide ? 12 : 8
  bottomPadding: wide ? 12 : 8
  width: wide ? Math.max(Math.min(Ui.sheetDialogMaxWidth(constraintMaxWidth), windowWidth - 48), 280)
              : windowWidth
  height: Math.min(implicitContentHeight + topPadding + bottomPadding, wide ? maxContentHeight : maxContentHeight + 16)
  x: (windowWidth - width) / 2
  y: wide ? (windowHeight - height) / 2 : windowHeight - height

  T.Overlay.modal: Rectangle {
    color: Theme.barrier
    // The barrier as assistive technology reads it: the dialog form's, or the bottom sheet's scrim.
    Accessible.role: Accessible.Button
    Accessible.name: sheet.wide ? "Dismiss" : "Scrim"
    Accessible.description: sheet.wide ? "" : "Close Bottom Sheet"
    Accessible.ignored: !sheet.dismissible
    Behavior on opacity {
      NumberAnimation {
        duration: sheet.wide ? Theme.motion(150) : (sheet.reducedAtOpen ? 0 : 250)
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.25, 0.1, 0.25, 1.0, 1, 1]
      }
    }
  }

  background: Rectangle {
    color: Theme.surfaceContainerHigh
    radius: 20
    // The bottom form follows a drag downwards; let go past half its height, or flung down, it closes.
    DragHandler {
      id: drag
      objectName: "sheetDrag"
      enabled: !sheet.wide && sheet.dismissible
      target: null
      xAxis.enabled: false
      property real restY: 0
      onActiveChanged: {
        if (active) {
          settleBack.stop()
          restY = sheet.windowHeight - sheet.height
          return
        }
        if (sheet.y - restY > sheet.height / 2 || centroid.velocity.y > 700) {
          sheet.finish(undefined)
        } else {
          settleBack.to = restY
          settleBack.start()
        }
      }
      onTranslationChanged: if (active) sheet.y = restY + Math.max(0, translation.y)
    }
    // The bottom form's lower corners sit on the window edge: square them.
    Rectangle {
      visible: !sheet.wide
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.bottom: parent.bottom
      height: parent.radius
      color: parent.color
    }
  }

  enter: Transition {
    NumberAnimation {
      property: "opacity"; from: 0; to: 1
      duration: (sheet.reducedAtOpen ? 0 : sheet.wide ? 150 : 250) * 0.6
      easing.type: Easing.Bezier; easing.bezierCurve: [0.05, 0.7, 0.1, 1.0, 1, 1]
    }
    NumberAnimation {
      property: sheet.wide ? "scale" : "y"
      from: sheet.wide ? 0.96 : sheet.windowHeight
      to: sheet.wide ? 1 : sheet.windowHeight - sheet.height
      duration: sheet.reducedAtOpen ? 0 : sheet.wide ? 150 : 250
      easing.type: Easing.Bezier; easing.bezierCurve: [0.05, 0.7, 0.1, 1.0, 1, 1]
    }
  }
  exit: Transition {
    NumberAnimation {
      property: sheet.wide ? "opacity" : "y"
      to: sheet.wide ? 0 : sheet.windowHeight
      duration: sheet.reducedAtOpen ? 0 : sheet.wide ? 150 : 200
      easing.type: Easing.Bezier; easing.bezierCurve: [0.3, 0.0, 0.8, 0.15, 1, 1]
    }
  }

  contentItem: FocusScope {
    id: scope
    implicitWidth: bodyColumn.implicitWidth
    implicitHeight: bodyColumn.implicitHeight
    Keys.onPressed: (event) => {
      event.accepted = keys.handleKey(event.key, event.modifiers, event.isAutoRepeat, event.text)
    }
    Flickable {
      id: flick
      anchors.fill: parent
      contentHeight: bodyColumn.implicitHeight
      interactive: sheet.scrollable && contentHeight > height
      clip: true
      boundsBehavior: Flickable.StopAtBounds
      ScrollBar.vertical: AppScrollBar {
        policy: flick.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
      }
      readonly property FocusInView focusInView: FocusInView { flickable: flick; active: flick.interactive }
      ColumnLayout {
        id: bodyColumn
        width: flick.width
        spacing: 0
      }
    }
  }

  NumberAnimation {
    id: settleBack
    target: sheet
    property: "y"
    duration: Theme.motion(200)
    easing.type: Easing.OutCubic
  }

  DialogKeys {
    id: keys
    content: scope
    dismissible: sheet.dismissible
    current: sheet.opened
    onDismissed: sheet.finish(undefined)
  }

  onAboutToShow: {
    reducedAtOpen = Theme.reducedMotion
    wide = Ui.sheetOpensAsDialog(windowWidth)
  }
  onOpened: keys.focusStart()
  onClosed: finished(result)
}
