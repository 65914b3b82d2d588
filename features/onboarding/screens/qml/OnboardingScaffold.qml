import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The frame of an onboarding page: an app bar with its back button, then the title and the page's
// content in an onboarding column.
Rectangle {
  id: scaffold
  property string title
  property real maxWidth: 480
  property bool showBack: true
  default property alias content: body.data
  signal backPressed()
  color: Theme.surface

  Item {
    id: bar
    width: parent.width
    height: 56
    ToolButton {
      objectName: "backButton"
      visible: scaffold.showBack
      x: 8
      y: 8
      width: 40
      height: 40
      text: "Back"
      display: AbstractButton.IconOnly
      Accessible.name: "Back"
      ToolTip.visible: hovered
      ToolTip.text: "Back"
      ToolTip.delay: Theme.tooltipDelayMs
      onClicked: scaffold.backPressed()
      contentItem: Icon {
        name: "arrow_back"
        size: 22
      }
      background: Rectangle {
        radius: 20
        color: parent.hovered ? Theme.hoverTint : "transparent"
        FocusRing {
          shown: parent.parent.activeFocus
          ringRadius: 20
        }
      }
    }
  }

  OnboardingColumn {
    anchors.top: bar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    maxWidth: scaffold.maxWidth
    Text {
      textFormat: Text.PlainText
      width: parent.width
      text: scaffold.title
      font: Theme.headlineSmall
      color: Theme.onSurface
      wrapMode: Text.Wrap
      Accessible.role: Accessible.Heading
    }
    Item { width: 1; height: 16 }
    Column {
      id: body
      width: parent.width
      spacing: 0
    }
  }
}
