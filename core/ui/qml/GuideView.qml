import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A provider's guide: the button to its page, then one row per step with its icon on a thin line, the title's
// framed labels, the detail behind an information icon, and the step's fields. `blockFor(kind, key)` gives the
// component of a field, or null.
Column {
  id: guide
  property var steps: []
  property string linkTitle
  property var blockFor: (kind, key) => null
  signal openPage()
  spacing: 0

  // A title's pieces in the order they flow: each word of a text part with its space, so that a long
  // title wraps between words; a label or a separator whole.
  function piecesOf(parts) {
    const pieces = []
    for (const part of parts) {
      if (part.kind !== "text") {
        pieces.push(part)
        continue
      }
      const words = String(part.text).split(" ")
      for (let i = 0; i < words.length; ++i) {
        const word = i + 1 < words.length ? words[i] + " " : words[i]
        if (word !== "") pieces.push({kind: "text", text: word})
      }
    }
    return pieces
  }

  // Enter walks the guide's fields in their steps' order; on the last one it runs `done`.
  function advance(from, done) {
    const order = []
    const collect = (item) => {
      for (let i = 0; i < item.children.length; ++i) {
        const child = item.children[i]
        if (!child.visible) continue
        if (child.objectName.endsWith("Input") && child.forceActiveFocus) order.push(child)
        collect(child)
      }
    }
    collect(guide)
    const at = order.indexOf(from)
    if (at >= 0 && at + 1 < order.length) order[at + 1].forceActiveFocus()
    else if (done) done()
  }

  AppButton {
    id: linkButton
    objectName: "guideLinkButton"
    variant: "outlined"
    text: guide.linkTitle
    leftPadding: 40
    onClicked: guide.openPage()
    Icon {
      x: 16
      anchors.verticalCenter: parent.verticalCenter
      name: "open_in_new"
      size: 18
      color: linkButton.foreground
    }
  }
  Item { width: 1; height: 24 }
  Repeater {
    model: guide.steps
    delegate: Item {
      id: row
      required property var modelData
      required property int index
      width: guide.width
      height: content.implicitHeight + (modelData.last ? 0 : 16)

      Rectangle {
        visible: !row.modelData.last
        x: 13.5
        y: 32
        width: 1
        height: Math.max(0, row.height - 36)
        color: Theme.outlineVariant
      }
      Rectangle {
        width: 28
        height: 28
        radius: 14
        color: Theme.surfaceContainerHighest
        Icon {
          anchors.centerIn: parent
          name: row.modelData.icon
          size: 16
          color: Theme.onSurfaceVariant
        }
      }
      Column {
        id: content
        x: 40
        width: row.width - 40
        spacing: 0
        Flow {
          objectName: "stepTitle" + row.index
          width: parent.width
          topPadding: 4
          spacing: 0
          Repeater {
            model: guide.piecesOf(row.modelData.parts)
            delegate: Text {
              required property var modelData
              readonly property bool framed: modelData.kind === "label"
              textFormat: Text.PlainText
              text: modelData.text
              font: framed ? Theme.labelLarge : Theme.bodyMedium
              color: modelData.kind === "separator" ? Theme.onSurfaceVariant : Theme.onSurface
              leftPadding: framed ? 6 : 0
              rightPadding: leftPadding
              topPadding: framed ? 2 : 0
              bottomPadding: topPadding
              // Most pieces are words: only a label gets its frame.
              Component.onCompleted: if (framed) labelFrame.createObject(this)
            }
          }
          Icon {
            objectName: "stepInfo"
            visible: row.modelData.detail !== ""
            leftPadding: 4
            rightPadding: 2
            topPadding: 2
            name: "info_outline"
            size: 16
            color: Theme.onSurfaceVariant
            HoverHandler { id: infoHover }
            ToolTip.visible: infoHover.hovered
            ToolTip.text: row.modelData.detail
            ToolTip.delay: 300
          }
        }
        Repeater {
          model: row.modelData.inputs
          delegate: Column {
            required property var modelData
            width: content.width
            Item { width: 1; height: 12 }
            Loader {
              // The field's key, for blocks that serve several fields.
              property string inputKey: modelData.key
              width: parent.width
              sourceComponent: guide.blockFor(modelData.kind, modelData.key)
            }
          }
        }
      }
    }
  }

  Component {
    id: labelFrame
    Rectangle {
      y: 1
      width: parent.width
      height: parent.height - 2
      radius: 8
      color: "transparent"
      border.width: 1
      border.color: Theme.withOpacity(Theme.outline, 0.5)
    }
  }
}
