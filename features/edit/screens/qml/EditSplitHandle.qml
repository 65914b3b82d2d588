import QtQuick
import Ombrel.Ui

// The handle of the comparison line: dragged sideways, or stepped by assistive technologies.
Item {
  id: handle
  property QtObject controller
  property real frameWidth: 1
  width: 44
  Accessible.role: Accessible.Slider
  Accessible.name: "Line between the original and the edit"
  Accessible.description: controller ? controller.splitText : ""
  Accessible.onIncreaseAction: controller.split = Math.min(1, controller.split + 0.1)
  Accessible.onDecreaseAction: controller.split = Math.max(0, controller.split - 0.1)

  Rectangle {
    width: 2
    height: parent.height
    anchors.horizontalCenter: parent.horizontalCenter
    color: "white"
  }
  Rectangle {
    anchors.centerIn: parent
    width: 30
    height: 30
    radius: 15
    color: "white"
    Icon {
      anchors.centerIn: parent
      name: "code"
      size: 18
      color: Qt.rgba(0, 0, 0, 0.87)
    }
  }
  MouseArea {
    anchors.fill: parent
    cursorShape: Qt.SplitHCursor
    property real startX: 0
    onPressed: (mouse) => startX = mouse.x
    onPositionChanged: (mouse) => {
      if (!pressed || handle.frameWidth <= 0) return
      handle.controller.split = handle.controller.split + (mouse.x - startX) / handle.frameWidth
    }
  }
}
