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
            model: row.modelData.parts
            delegate: Loader {
              required property var modelData
              sourceComponent: modelData.kind === "label" ? labelPart : modelData.kind === "separator" ? separatorPart : textPart
              property string partText: modelData.text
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
    id: textPart
    // Words as separate pieces, so that a long title wraps between them.
    Row {
      id: words
      Repeater {
        model: {
          const text = words.parent ? String(words.parent.partText) : ""
          const pieces = text.split(" ")
          return pieces.map((piece, i) => i + 1 < pieces.length ? piece + " " : piece).filter(piece => piece !== "")
        }
        delegate: Text {
          textFormat: Text.PlainText
          required property string modelData
          text: modelData
          font: Theme.bodyMedium
          color: Theme.onSurface
        }
      }
    }
  }
  Component {
    id: separatorPart
    Text {
      id: separator
      textFormat: Text.PlainText
      text: separator.parent ? separator.parent.partText : ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
  }
  Component {
    id: labelPart
    Item {
      id: labelRoot
      implicitWidth: frame.width
      implicitHeight: frame.height + 2
      Rectangle {
        id: frame
        y: 1
        width: labelText.implicitWidth + 12
        height: labelText.implicitHeight + 2
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: Theme.withOpacity(Theme.outline, 0.5)
        Text {
          id: labelText
          textFormat: Text.PlainText
          anchors.centerIn: parent
          text: labelRoot.parent ? labelRoot.parent.partText : ""
          font: Theme.labelLarge
          color: Theme.onSurface
        }
      }
    }
  }
}
