import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// One step of a store flow as the frame shows it: the step line and its bar, the title, the subtitle and
// the body, which scrolls as a whole unless the step brings its own list. A leaving step is disabled:
// nothing in it takes the focus, and its options are no dialog options.
Item {
  id: step
  property var stepKey
  property bool dialogMode: true
  property bool leaving: false
  property string stepLine: ""
  property real share: 0
  property string title: ""
  property string subtitle: ""
  property bool scrolls: true
  default property alias body: bodyColumn.data
  readonly property real side: dialogMode ? 24 : 16

  enabled: !leaving
  Behavior on opacity { NumberAnimation { duration: Theme.reducedMotion ? 0 : 200; easing.type: Easing.OutCubic } }

  ColumnLayout {
    id: header
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.top: parent.top
    anchors.leftMargin: step.side
    anchors.rightMargin: step.side + (step.dialogMode ? 32 : 0)
    anchors.topMargin: step.dialogMode ? 24 : 8
    spacing: 0
    Text {
      objectName: "flowStepLine"
      visible: step.stepLine !== ""
      textFormat: Text.PlainText
      text: step.stepLine
      font: Theme.labelMedium
      color: Theme.onSurfaceVariant
    }
    AppProgress {
      visible: step.stepLine !== ""
      Layout.fillWidth: true
      Layout.topMargin: 6
      Layout.bottomMargin: 14
      value: step.share
    }
    Text {
      objectName: "flowTitle"
      Layout.fillWidth: true
      textFormat: Text.PlainText
      text: step.title
      font: step.dialogMode ? Theme.titleLarge : Theme.headlineSmall
      color: Theme.onSurface
      wrapMode: Text.Wrap
      Accessible.role: Accessible.Heading
      Accessible.name: text
    }
    Text {
      Layout.fillWidth: true
      Layout.topMargin: 4
      visible: step.subtitle !== ""
      textFormat: Text.PlainText
      text: step.subtitle
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
  }

  // A field that takes the focus (Return moving on, Tab) scrolls into view with the line under it.
  readonly property FocusInView focusInView: FocusInView {
    flickable: flick
    active: !step.leaving && step.scrolls && flick.interactive
    roomBelow: 28
  }

  Flickable {
    id: flick
    objectName: "flowBody"
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.top: header.bottom
    anchors.bottom: parent.bottom
    anchors.topMargin: 16
    contentHeight: step.scrolls ? bodyColumn.implicitHeight + 16 : height
    interactive: step.scrolls && contentHeight > height
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ColumnLayout {
      id: bodyColumn
      x: step.side
      width: flick.width - 2 * step.side
      height: step.scrolls ? implicitHeight : flick.height
      spacing: 8
    }
    // Most steps fit: the bar is made the first time the body is longer than its view.
    onInteractiveChanged: step.makeScrollBar()
    Component.onCompleted: step.makeScrollBar()
  }
  Component {
    id: scrollBarMaker
    AppScrollBar { policy: flick.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
  }
  function makeScrollBar() {
    if (flick.interactive && !flick.ScrollBar.vertical) flick.ScrollBar.vertical = scrollBarMaker.createObject(flick)
  }
}
