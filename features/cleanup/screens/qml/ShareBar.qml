import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// How a whole divides into parts: a thin bar of coloured shares over a legend. A tiny part keeps a
// sliver; a whole of nothing takes no space.
ColumnLayout {
  id: bar
  // {label, weight, tone: "safe" | "attention" | "other"}
  property var segments: []
  readonly property var drawn: segments.filter((s) => s.weight > 0)
  readonly property real total: segments.reduce((sum, s) => sum + Math.max(0, s.weight), 0)
  visible: total >= 1
  spacing: 8

  function colourOf(tone) {
    if (tone === "safe") return Theme.primary
    if (tone === "attention") return Theme.error
    return Theme.dark ? Theme.outline : Theme.withOpacity(Theme.outline, 0.85)
  }
  function flexOf(weight) {
    return Math.min(1000, Math.max(8, Math.floor(weight * 1000 / Math.max(1, total))))
  }

  RowLayout {
    objectName: "shareBarTrack"
    Layout.fillWidth: true
    Layout.preferredHeight: 8
    spacing: 2
    Repeater {
      model: bar.drawn
      Rectangle {
        required property var modelData
        Layout.fillWidth: true
        Layout.preferredWidth: bar.flexOf(modelData.weight)
        Layout.preferredHeight: 8
        radius: 4
        color: bar.colourOf(modelData.tone)
      }
    }
  }
  Flow {
    Layout.fillWidth: true
    spacing: 12
    Repeater {
      model: bar.drawn
      Row {
        required property var modelData
        spacing: 6
        Rectangle {
          anchors.verticalCenter: parent.verticalCenter
          width: 8
          height: 8
          radius: 4
          color: bar.colourOf(modelData.tone)
        }
        Text {
          textFormat: Text.PlainText
          text: modelData.label
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
        }
      }
    }
  }
}
