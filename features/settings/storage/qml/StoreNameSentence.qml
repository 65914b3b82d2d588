import QtQuick
import Ombrel.Ui

// A line that names stores, each name led by its colour dot, wrapping with the text. The names are
// plain text: a synced name can add no markup.
Flow {
  id: sentence
  // Spans: {kind: "text" | "dot", text, colour, diameter}.
  property var spans: []
  property font font: Theme.bodyMedium
  property color color: Theme.onSurface
  spacing: 0

  Repeater {
    // Text spans are cut after each blank so that the line can wrap between words.
    model: {
      const pieces = []
      for (const span of sentence.spans) {
        if (span.kind === "dot") { pieces.push(span); continue }
        const words = span.text.replace(/ /g, " \u0001").split("\u0001")
        for (const word of words) if (word !== "") pieces.push({kind: "text", text: word})
      }
      return pieces
    }
    delegate: Item {
      required property var modelData
      width: modelData.kind === "dot" ? modelData.diameter * 1.5 : word.implicitWidth
      height: word.implicitHeight
      Rectangle {
        visible: modelData.kind === "dot"
        width: modelData.diameter || 0
        height: width
        radius: width / 2
        anchors.verticalCenter: parent.verticalCenter
        color: modelData.kind === "dot" ? Theme.storeColor(modelData.colour) : "transparent"
      }
      Text {
        id: word
        textFormat: Text.PlainText
        text: modelData.kind === "dot" ? " " : modelData.text
        visible: modelData.kind !== "dot"
        font: sentence.font
        color: sentence.color
      }
    }
  }
}
