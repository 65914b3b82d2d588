import QtQuick
import Ombrel.Ui

// One Material icon, by its name ("cloud", "settings", "more_vert"), drawn from the Material Icons font
// through the font's own ligatures: every icon of the app comes from this one family and weight.
Text {
  id: icon
  textFormat: Text.PlainText
  property string name: ""
  property real size: 24
  text: name
  font.family: "Material Icons"
  font.pixelSize: size
  // The name is a ligature, not words: never wrapped, scaled or elided.
  font.kerning: false
  renderType: Text.QtRendering
  width: size
  height: size
  horizontalAlignment: Text.AlignHCenter
  verticalAlignment: Text.AlignVCenter
  color: Theme.onSurfaceVariant
  Accessible.ignored: true
}
