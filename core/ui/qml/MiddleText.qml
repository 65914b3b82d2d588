import QtQuick
import Ombrel.Ui

// A one-line text shortened in its middle with "…", so a file name keeps its start and its extension.
Text {
  id: label
  textFormat: Text.PlainText
  property string fullText: ""
  property int tail: 14
  text: width > 0 ? Ui.middleText(fullText, font, width, tail) : fullText
  maximumLineCount: 1
  wrapMode: Text.NoWrap
  clip: true
  Accessible.name: fullText
}
