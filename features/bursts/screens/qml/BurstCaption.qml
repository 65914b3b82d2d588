import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// Under a pane: which frame it is, when and how large, its marks, the keep switch and why it is proposed.
Item {
  id: caption
  property QtObject ctl
  property var side
  readonly property real firstLine: Math.max(40, 24 * Theme.textScale)

  Item {
    id: line
    width: parent.width
    height: caption.firstLine
    Column {
      anchors.left: parent.left
      anchors.right: keep.left
      anchors.rightMargin: 8
      anchors.verticalCenter: parent.verticalCenter
      Text {
        objectName: "captionTitle"
        width: parent.width
        textFormat: Text.PlainText
        text: caption.side ? caption.side.title : ""
        font: Theme.labelLarge
        color: Theme.onSurface
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
      }
      Row {
        spacing: 6
        Text {
          objectName: "captionDetail"
          textFormat: Text.PlainText
          text: caption.side ? caption.side.detail : ""
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
        }
        Icon {
          visible: caption.side && caption.side.favorite
          name: "favorite"
          size: 14
          color: Theme.onSurfaceVariant
        }
        Row {
          visible: caption.side && caption.side.rating > 0
          Icon { name: "star"; size: 14; color: Theme.starColor }
          Text {
            textFormat: Text.PlainText
            text: caption.side ? String(caption.side.rating) : ""
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
          }
        }
      }
    }
    AppButton {
      id: keep
      objectName: "captionKeep"
      anchors.right: parent.right
      anchors.verticalCenter: parent.verticalCenter
      focusPolicy: Qt.NoFocus
      variant: caption.side && caption.side.kept ? "filled" : "outlined"
      text: caption.side ? caption.side.keepLabel : ""
      icon.name: ""
      ToolTip.visible: hovered
      ToolTip.text: caption.side ? caption.side.keepTooltip : ""
      ToolTip.delay: Theme.tooltipDelayMs
      onClicked: caption.ctl.toggleKeep(caption.side.fileId)
    }
  }
  Row {
    objectName: "captionNote"
    anchors.top: line.bottom
    height: 22 * Theme.textScale
    spacing: 4
    visible: caption.side && caption.side.note !== ""
    Icon {
      visible: caption.side && caption.side.noteIsReason
      name: "auto_awesome"
      size: 14
      color: Theme.primary
      anchors.verticalCenter: parent.verticalCenter
    }
    Text {
      anchors.verticalCenter: parent.verticalCenter
      textFormat: Text.PlainText
      text: caption.side ? caption.side.note : ""
      font: Theme.bodySmall
      color: caption.side && caption.side.noteIsReason ? Theme.primary : Theme.onSurfaceVariant
    }
  }
}
