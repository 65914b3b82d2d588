import QtQuick
import Ombrel.Ui

// A sheet body whose height the person can drag. On a wide window it is a plain box (75 % of the
// window's height, at most 640); on a narrow one it starts at `initialSize` of the window's height and
// is dragged between `minSize` and `maxSize` by its top edge.
Item {
  id: pane
  property real initialSize: 0.6
  property real minSize: 0.25
  property real maxSize: 1
  default property alias content: body.data
  readonly property real windowWidth: Window.window ? Window.window.width : 0
  readonly property real windowHeight: Window.window ? Window.window.height : 0
  readonly property bool wide: Ui.sheetOpensAsDialog(windowWidth)
  property real size: initialSize

  implicitWidth: body.childrenRect.width
  implicitHeight: wide ? Ui.sheetPaneHeight(windowHeight) : windowHeight * size

  Item {
    id: handle
    visible: !pane.wide
    width: parent.width
    height: pane.wide ? 0 : 16
    DragHandler {
      target: null
      yAxis.enabled: true
      xAxis.enabled: false
      property real startSize: pane.size
      onActiveChanged: if (active) startSize = pane.size
      onTranslationChanged: {
        if (pane.windowHeight <= 0) return
        pane.size = Math.max(pane.minSize, Math.min(pane.maxSize, startSize - translation.y / pane.windowHeight))
      }
    }
  }
  Item {
    id: body
    anchors.top: handle.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    clip: true
  }
}
