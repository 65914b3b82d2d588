import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A text kept on one line with an ellipsis; when it had to be cut, its full text shows on hover.
Text {
  id: label
  textFormat: Text.PlainText
  maximumLineCount: 1
  wrapMode: Text.NoWrap
  elide: Text.ElideRight

  HoverHandler {
    id: hover
    enabled: label.truncated
  }
  ToolTip.visible: hover.hovered && label.truncated
  ToolTip.text: label.text
  ToolTip.delay: Theme.tooltipDelayMs
}
