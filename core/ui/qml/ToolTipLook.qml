import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// Every attached ToolTip in a window shares one tool tip; this gives it the theme's look once: an inverse
// surface box with rounded corners and small body text. A tip with no text draws nothing, so a button
// whose tip is empty shows no empty box.
Item {
  id: look
  visible: false

  Component {
    id: boxComponent
    Rectangle {
      property ToolTip tip
      objectName: "toolTipBox"
      visible: tip !== null && tip.text !== ""
      radius: 8
      color: Theme.tooltipSurface
    }
  }
  Component {
    id: textComponent
    Text {
      textFormat: Text.PlainText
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
    tip.background = boxComponent.createObject(look, { tip: tip })
    // The tip places its text only when the text has no place yet: inside this hidden item it would never
    // show, and the tip would draw an empty box.
    const text = textComponent.createObject(look, { tip: tip })
    text.parent = null
    const stock = tip.contentItem
    tip.contentItem = text
    // The style's own text stays bound to the tip's text: it must not read it as markup while it waits.
    if (stock && stock !== text && stock.textFormat !== undefined) {
      stock.textFormat = Text.PlainText
      stock.text = ""
    }
  }
}
