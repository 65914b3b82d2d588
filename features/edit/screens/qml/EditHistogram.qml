import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.Edit

// The preview's histogram with its clip marks; one image for assistive technologies.
Rectangle {
  id: view
  property QtObject controller
  implicitHeight: 72
  radius: 8
  color: DarkTheme.surfaceContainerLow
  Accessible.role: Accessible.Graphic
  Accessible.name: controller ? controller.histogramLabel : ""
  HistogramShapes {
    anchors.fill: parent
    anchors.margins: 6
    shapes: view.controller ? view.controller.histogram : []
  }
  Repeater {
    model: [{side: "black", tip: view.controller ? view.controller.blackClip : ""},
            {side: "white", tip: view.controller ? view.controller.whiteClip : ""}]
    delegate: Rectangle {
      required property var modelData
      visible: modelData.tip !== ""
      width: 8
      height: 8
      radius: 4
      x: modelData.side === "black" ? 6 : view.width - 14
      y: 6
      // The editor is dark in either palette: its marks take the dark palette's colours.
      color: modelData.side === "black" ? DarkTheme.primary : DarkTheme.error
      Accessible.ignored: true
      HoverHandler { id: clipHover }
      ToolTip.visible: clipHover.hovered
      ToolTip.text: modelData.tip
    }
  }
}
