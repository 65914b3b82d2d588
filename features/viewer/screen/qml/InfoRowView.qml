import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// One row of the info panel: an icon, a title with its subtitle (or chips, or a child in their place),
// and the row's buttons at its end. Its texts can be selected.
Item {
  id: row
  property var pal: Theme
  property string icon: ""
  property string title: ""
  property string subtitle: ""
  property bool dense: false
  property var actions: []
  property var chips: []
  property bool chipsAct: false
  // How far the icon sits below the top when a child or chips take the texts' place.
  property real iconTop: 14
  default property alias content: holder.data
  readonly property bool hasChild: holder.children.length > 0 || chips.length > 0
  signal action(string name)
  signal chipClicked(string id)

  implicitHeight: Math.max(dense ? 28 : 48, body.height)

  function escaped(text) {
    return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
  }

  Icon {
    x: 16 + (20 - width) / 2
    y: row.hasChild ? row.iconTop : (row.height - height) / 2
    name: row.icon
    size: row.dense ? 16 : 20
    color: row.pal.onSurfaceVariant
  }

  Item {
    id: body
    x: 52
    y: row.hasChild ? 0 : (row.height - height) / 2
    width: row.width - x - 16 - (buttons.width > 0 ? buttons.width + 4 : 0)
    height: row.hasChild ? Math.max(holder.height, chipFlow.visible ? chipFlow.height + 12 : 0)
                         : texts.height + (row.dense ? 8 : 12)

    Column {
      id: texts
      visible: !row.hasChild
      y: row.dense ? 4 : 6
      width: parent.width
      spacing: 2
      TextEdit {
        objectName: "infoRowTitle"
        width: parent.width
        text: row.title
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font: row.dense ? row.pal.bodySmall : row.pal.bodyMedium
        color: row.dense ? row.pal.onSurfaceVariant : row.pal.onSurface
        selectionColor: row.pal.withOpacity(row.pal.primary, 0.4)
        selectedTextColor: row.pal.onSurface
        activeFocusOnPress: false
      }
      TextEdit {
        width: parent.width
        visible: row.subtitle !== ""
        text: row.subtitle
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font: row.pal.bodySmall
        color: row.pal.onSurfaceVariant
        selectionColor: row.pal.withOpacity(row.pal.primary, 0.4)
        selectedTextColor: row.pal.onSurface
        activeFocusOnPress: false
      }
    }

    Flow {
      id: chipFlow
      visible: row.chips.length > 0
      y: 6
      width: parent.width
      spacing: 4
      Repeater {
        model: row.chips
        delegate: Rectangle {
          id: chip
          objectName: "infoChip_" + modelData.id
          width: Math.min(label.implicitWidth + 24, chipFlow.width)
          height: label.height + 12
          radius: 8
          color: chipMouse.containsMouse && row.chipsAct ? row.pal.hoverTint : "transparent"
          border.width: 1
          border.color: row.pal.outlineVariant
          Text {
            id: label
            x: 12
            y: 6
            width: Math.min(implicitWidth, chipFlow.width - 24)
            textFormat: Text.StyledText
            text: (modelData.path !== ""
                   ? "<font color=\"" + row.pal.onSurfaceVariant + "\">" + row.escaped(modelData.path) + " / </font>"
                   : "") + row.escaped(modelData.label)
            font: row.pal.labelLarge
            color: row.pal.onSurface
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
          }
          MouseArea {
            id: chipMouse
            anchors.fill: parent
            hoverEnabled: true
            enabled: row.chipsAct
            cursorShape: row.chipsAct ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: row.chipClicked(modelData.id)
          }
        }
      }
    }

    Item {
      id: holder
      width: parent.width
      height: childrenRect.height
    }
  }

  Row {
    id: buttons
    anchors.right: parent.right
    anchors.rightMargin: 16
    y: row.hasChild ? 4 : (row.height - height) / 2
    Repeater {
      model: row.actions
      delegate: ToolButton {
        objectName: "infoAction_" + modelData.name
        width: 40
        height: 40
        padding: 0
        focusPolicy: Qt.TabFocus
        Accessible.name: modelData.label
        ToolTip.visible: hovered
        ToolTip.text: modelData.label
        ToolTip.delay: Theme.tooltipDelayMs
        contentItem: Icon {
          name: modelData.icon
          size: 20
          color: row.pal.onSurfaceVariant
        }
        background: Item {
          Rectangle {
            anchors.fill: parent
            radius: 20
            color: row.pal.onSurface
            opacity: parent.parent.down ? 0.12 : parent.parent.hovered ? 0.08 : 0
          }
          FocusRing {
            shown: parent.parent.activeFocus
            ringRadius: 20
          }
        }
        onClicked: row.action(modelData.name)
      }
    }
  }
}
