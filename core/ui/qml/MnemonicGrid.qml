import QtQuick
import Ombrel.Ui

// The numbered words of a recovery phrase in a table that always fits its width, in a monospaced face;
// words shrink rather than wrap. Nothing in it can be selected or copied: the copy goes through the
// concealed copy only.
Rectangle {
  id: grid
  property var words: []
  radius: 12
  color: Theme.surfaceContainerHigh
  implicitHeight: table.height + 24

  readonly property font wordFont: Qt.font({family: "monospace", pixelSize: Theme.bodyLarge.pixelSize})
  FontMetrics {
    id: metrics
    font: grid.wordFont
  }
  readonly property real widest: {
    let most = 0
    for (let i = 0; i < words.length; ++i) most = Math.max(most, metrics.advanceWidth(words[i]))
    return Math.ceil(most)
  }
  readonly property var layout: MnemonicGridRules.layout(words.length, widest, width - 24, Theme.textScale,
                                                         wordFont.pixelSize)
  readonly property real cellWidth: (width - 24) / layout.columns

  FontMetrics {
    id: numberMetrics
    font: Theme.labelSmall
  }
  readonly property real cellHeight: Math.ceil(Math.max(layout.wordPixelSize * 1.25, numberMetrics.height)) + 8

  Item {
    id: table
    x: 12
    y: 12
    width: grid.width - 24
    height: grid.layout.rows * grid.cellHeight
    Repeater {
      model: grid.layout.rows * grid.layout.columns
      delegate: Item {
        objectName: "mnemonicCell" + index
        // Down the first column, then down the next.
        x: Math.floor(index / Math.max(1, grid.layout.rows)) * grid.cellWidth
        y: (index % Math.max(1, grid.layout.rows)) * grid.cellHeight
        width: grid.cellWidth
        height: grid.cellHeight
        readonly property bool filled: index < grid.words.length
        Text {
          id: number
          textFormat: Text.PlainText
          visible: parent.filled
          x: 6
          width: grid.layout.numberColumn
          anchors.verticalCenter: parent.verticalCenter
          horizontalAlignment: Text.AlignRight
          text: index + 1
          font: Theme.labelSmall
          color: Theme.onSurfaceVariant
          wrapMode: Text.NoWrap
        }
        Text {
          id: word
          textFormat: Text.PlainText
          visible: parent.filled
          x: 6 + grid.layout.numberColumn + 8
          width: parent.width - x - 6
          anchors.verticalCenter: parent.verticalCenter
          text: parent.filled ? grid.words[index] : ""
          font.family: grid.wordFont.family
          font.pixelSize: grid.layout.wordPixelSize
          fontSizeMode: Text.HorizontalFit
          minimumPixelSize: 6
          wrapMode: Text.NoWrap
          color: Theme.onSurface
        }
      }
    }
  }
}
