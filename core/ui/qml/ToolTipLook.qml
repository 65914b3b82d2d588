import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// Every attached ToolTip in a window shares one tool tip; this gives it the theme's look once: an inverse
// surface box with rounded corners and small body text.
Item {
  id: look
  visible: false

  Component {
    id: boxComponent
    Rectangle {
      radius: 8
      color: Theme.tooltipSurface
    }
  }
  Component {
    id: textComponent
    Text {
      property ToolTip tip
      text: tip ? tip.text : ""
      font: Theme.bodySmall
      color: Theme.onTooltip
      wrapMode: Text.Wrap
    }
  }

  Component.onCompleted: {
    const tip = ToolTip.toolTip
    if (!tip) return
    // Owned here, so a new window's look replaces this one's when the view goes.
    tip.background = boxComponent.createObject(look)
    tip.contentItem = textComponent.createObject(look, { tip: tip })
  }
}
