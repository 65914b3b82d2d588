import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Ombrel.Ui

// The application's modal dialog: over the whole window, its body scrolls, its buttons take the dialog
// keys by their roles. `finish(value)` closes it with a value; a click outside (when dismissible) or
// the cancel keys without a cancel button close it with none.
Popup {
  id: dialog
  property string title: ""
  default property alias body: bodyColumn.data
  property alias actions: actionRow.data
  property bool dismissible: true
  property real minWidth: 280
  property real maxWidth: 420
  property bool scrollable: true
  // Taken when the dialog opens; a later change of the setting is for the next dialog.
  property bool reducedAtOpen: false
  property var result: undefined
  readonly property alias keys: keys
  readonly property int motionMs: reducedAtOpen ? 0 : 150
  signal finished(var value)

  function finish(value) {
    result = value
    close()
  }

  parent: T.Overlay.overlay
  anchors.centerIn: parent
  modal: true
  focus: true
  closePolicy: dismissible ? Popup.CloseOnPressOutside : Popup.NoAutoClose
  width: Math.min(maxWidth, Math.max(minWidth, implicitContentWidth + leftPadding + rightPadding),
                  parent ? parent.width - 48 : maxWidth)
  // 40 above and below: clear of the window's menu bar (32 high) as well as of the edges.
  height: Math.min(implicitContentHeight + topPadding + bottomPadding, parent ? parent.height - 80 : 10000)
  padding: 24
  topPadding: 24
  bottomPadding: 16

  T.Overlay.modal: Rectangle {
    color: Theme.barrier
    Accessible.role: Accessible.Button
    Accessible.name: "Dismiss"
    Accessible.ignored: !dialog.dismissible
    Behavior on opacity { NumberAnimation { duration: dialog.motionMs } }
  }

  background: Rectangle {
    radius: 20
    color: Theme.surfaceContainerHigh
    PopupShadow { radius: 20 }
  }

  enter: Transition {
    NumberAnimation {
      property: "opacity"; from: 0; to: 1; duration: dialog.motionMs * 0.6
      easing.type: Easing.Bezier; easing.bezierCurve: [0.05, 0.7, 0.1, 1.0, 1, 1]
    }
    NumberAnimation {
      property: "scale"; from: 0.96; to: 1; duration: dialog.motionMs
      easing.type: Easing.Bezier; easing.bezierCurve: [0.05, 0.7, 0.1, 1.0, 1, 1]
    }
  }
  exit: Transition {
    NumberAnimation {
      property: "opacity"; from: 1; to: 0; duration: dialog.motionMs
      easing.type: Easing.Bezier; easing.bezierCurve: [0.3, 0.0, 0.8, 0.15, 1, 1]
    }
  }

  contentItem: FocusScope {
    id: scope
    implicitWidth: Math.max(titleText.implicitWidth, bodyColumn.implicitWidth, actionRow.implicitWidth)
    implicitHeight: column.implicitHeight
    Keys.onPressed: (event) => {
      event.accepted = keys.handleKey(event.key, event.modifiers, event.isAutoRepeat, event.text)
    }

    ColumnLayout {
      id: column
      anchors.fill: parent
      spacing: 0

      Text {
        id: titleText
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        visible: dialog.title !== ""
        text: dialog.title
        font: Theme.titleMedium
        color: Theme.onSurface
        wrapMode: Text.Wrap
      }
      Flickable {
        id: flick
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredHeight: bodyColumn.implicitHeight
        contentHeight: bodyColumn.implicitHeight
        interactive: dialog.scrollable && contentHeight > height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        readonly property bool moreBelow: interactive && contentHeight - contentY - height > 0.5
        ColumnLayout {
          id: bodyColumn
          width: flick.width
          spacing: 0
        }
        // A body taller than the dialog says so: a scroll bar, and a fade while more lies below.
        ScrollBar.vertical: AppScrollBar {
          policy: flick.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        readonly property FocusInView focusInView: FocusInView { flickable: flick; active: flick.interactive }
      }
      Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 0
        Rectangle {
          anchors.left: parent.left
          anchors.right: parent.right
          anchors.bottom: parent.top
          height: 40
          opacity: flick.moreBelow ? 1 : 0
          Behavior on opacity { NumberAnimation { duration: Theme.stateMs; easing.type: Easing.OutCubic } }
          gradient: Gradient {
            GradientStop { position: 0; color: Theme.withOpacity(Theme.surfaceContainerHigh, 0) }
            GradientStop { position: 1; color: Theme.surfaceContainerHigh }
          }
        }
      }
      RowLayout {
        id: actionRow
        Layout.alignment: Qt.AlignRight
        Layout.topMargin: actionRow.children.length > 0 ? 20 : 0
        spacing: 8
      }
    }
  }

  DialogKeys {
    id: keys
    content: scope
    dismissible: dialog.dismissible
    current: dialog.opened
    onDismissed: dialog.finish(undefined)
  }

  onAboutToShow: {
    reducedAtOpen = Theme.reducedMotion
    // A tooltip of the control that opened the dialog would stay over it, above the barrier.
    scope.ToolTip.toolTip.close()
  }
  onOpened: keys.focusStart()
  onClosed: finished(result)
}
