import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Upload

// The activity view as a panel at the window's right edge; a tap outside, the close button and the
// dialog keys close it.
Popup {
  id: sheet
  property QtObject model: null
  property var result: undefined
  signal finished(var value)
  function finish(value) {
    result = value
    close()
  }

  parent: T.Overlay.overlay
  readonly property real windowWidth: parent ? parent.width : 0
  x: windowWidth - width
  y: 0
  width: model ? model.sheetWidth(windowWidth) : Math.min(windowWidth - 56, 560)
  height: parent ? parent.height : 0
  modal: true
  focus: true
  padding: 0
  closePolicy: Popup.CloseOnPressOutside
  readonly property int motionMs: Theme.motion(300)

  T.Overlay.modal: Rectangle {
    color: Theme.sideSheetBarrier
    Accessible.role: Accessible.Button
    Accessible.name: "Close"
  }
  enter: Transition {
    NumberAnimation { property: "opacity"; from: 0; to: 1; duration: sheet.motionMs; easing.type: Easing.OutCubic }
    NumberAnimation {
      property: "x"; from: sheet.windowWidth - sheet.width + sheet.windowWidth * 0.06
      to: sheet.windowWidth - sheet.width; duration: sheet.motionMs; easing.type: Easing.OutCubic
    }
  }
  exit: Transition {
    NumberAnimation { property: "opacity"; from: 1; to: 0; duration: sheet.motionMs; easing.type: Easing.InCubic }
    NumberAnimation {
      property: "x"; to: sheet.windowWidth - sheet.width + sheet.windowWidth * 0.06
      duration: sheet.motionMs; easing.type: Easing.InCubic
    }
  }

  background: Rectangle {
    color: Theme.surfaceContainerLow
    radius: 20
    // Only the left corners are round.
    Rectangle {
      anchors.right: parent.right
      width: 20
      height: parent.height
      color: parent.color
    }
  }

  contentItem: FocusScope {
    id: scope
    Keys.onPressed: (event) => {
      event.accepted = keys.handleKey(event.key, event.modifiers, event.isAutoRepeat, event.text)
    }
    RowLayout {
      id: header
      anchors.left: parent.left
      anchors.right: parent.right
      height: 56
      Text {
        textFormat: Text.PlainText
        // On the body's own edge.
        Layout.leftMargin: details.pagePadding
        Layout.fillWidth: true
        text: "Activity"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
      ToolButton {
        objectName: "closeSheet"
        Layout.rightMargin: 8
        implicitWidth: 40
        implicitHeight: 40
        DialogRole.kind: DialogRole.Cancel
        Accessible.name: "Close"
        ToolTip.visible: hovered
        ToolTip.text: "Close (Esc)"
        ToolTip.delay: Theme.tooltipDelayMs
        onClicked: sheet.finish(undefined)
        contentItem: Item {
          UploadIcon { anchors.centerIn: parent; width: 20; height: 20; name: "close"; ink: Theme.onSurfaceVariant }
        }
        background: ToolBackground { radius: 20 }
      }
    }
    UploadDetails {
      id: details
      anchors.top: header.bottom
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.bottom: parent.bottom
      model: sheet.model
      onWorkOpenRequested: (location, push) => sheet.finish({location: location, push: push})
    }
  }

  // The failed uploads, the review and the work rows' screens open as pages: the sheet makes way first.
  Connections {
    target: sheet.model
    function onFailedRequested() { sheet.finish("failed") }
    function onReviewRequested() { sheet.finish("review") }
  }

  DialogKeys {
    id: keys
    content: scope
    dismissible: true
    current: sheet.opened
    onDismissed: sheet.finish(undefined)
  }
  onOpened: keys.focusStart()
  onClosed: finished(result)
}
