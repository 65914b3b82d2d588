import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Bursts

// Two frames side by side (or one above the other, or one large) with one shared zoom, the row of all
// frames with their keep marks, and the bar that applies the decision. All state lives in the controller.
FocusScope {
  id: root
  objectName: "burstCompare"
  property QtObject ctl
  readonly property bool wide: width >= 720
  readonly property real inset: wide ? 24 : 12
  readonly property bool comparing: ctl !== null && ctl.phase === "comparing"
  focus: true

  function tip(text, key) { return text + " (" + key + ")" }

  // After the current round of bindings: the layout changes texts whose size changes the layout.
  function pushLayout() { Qt.callLater(root.sendLayout) }
  function sendLayout() { if (root.ctl) root.ctl.setLayout(root.wide, panesArea.width, panesArea.height) }
  onCtlChanged: pushLayout()
  Component.onCompleted: pushLayout()
  Binding { target: root.ctl; property: "textScale"; value: Theme.textScale; when: root.ctl !== null }
  Binding { target: root.ctl; property: "reducedMotion"; value: Theme.reducedMotion; when: root.ctl !== null }
  Binding {
    target: root.ctl; property: "devicePixelRatio"; value: Screen.devicePixelRatio
    when: root.ctl !== null && Screen.devicePixelRatio > 0
  }

  Rectangle {
    anchors.fill: parent
    color: Theme.surface
  }

  Item {
    id: focusNode
    objectName: "burstFocusNode"
    focus: true
    Accessible.name: "burst"
  }
  Keys.onPressed: event => {
    if (root.ctl) event.accepted = root.ctl.handleKey(event.key, event.text, event.modifiers, event.isAutoRepeat)
  }
  Connections {
    target: root.ctl
    function onFocusScreen() { focusNode.forceActiveFocus() }
    function onScrollStripTo(index) { strip.bringIntoView(index) }
  }

  // The top bar.
  Item {
    id: topBar
    objectName: "burstTopBar"
    width: parent.width
    height: 64
    ToolButton {
      id: backButton
      objectName: "burstBack"
      x: 8
      anchors.verticalCenter: parent.verticalCenter
      width: 40
      height: 40
      focusPolicy: Qt.NoFocus
      Accessible.name: "Back"
      ToolTip.visible: hovered
      ToolTip.text: root.tip("Back", "Esc")
      ToolTip.delay: Theme.tooltipDelayMs
      onClicked: root.ctl.leave()
      contentItem: Icon { name: "arrow_back"; size: 22; color: Theme.onSurface }
      background: Rectangle { radius: 20; color: parent.hovered ? Theme.hoverTint : "transparent" }
    }
    Column {
      anchors.left: backButton.right
      anchors.leftMargin: 8
      anchors.right: tools.left
      anchors.rightMargin: 8
      anchors.verticalCenter: parent.verticalCenter
      Text {
        objectName: "burstTitle"
        width: parent.width
        textFormat: Text.PlainText
        text: root.ctl ? root.ctl.title : ""
        font: Theme.titleLarge
        color: Theme.onSurface
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
      }
      FadeIn {
        width: parent.width
        height: subtitle.implicitHeight
        visible: subtitle.text !== ""
        Text {
          id: subtitle
          objectName: "burstSubtitle"
          width: parent.width
          textFormat: Text.PlainText
          text: root.ctl ? root.ctl.subtitle : ""
          font: Theme.bodyMedium
          color: Theme.onSurfaceVariant
          elide: Text.ElideRight
        }
      }
    }
    Row {
      id: tools
      anchors.right: parent.right
      anchors.rightMargin: 12
      anchors.verticalCenter: parent.verticalCenter
      spacing: 8
      ToolButton {
        objectName: "burstMerge"
        width: 40
        height: 40
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.NoFocus
        enabled: root.ctl !== null && root.ctl.canMerge
        Accessible.name: "Merge into one photo"
        ToolTip.visible: hovered
        ToolTip.text: "Merge into one photo"
        ToolTip.delay: Theme.tooltipDelayMs
        onClicked: root.ctl.merge()
        contentItem: Icon {
          name: "layers"
          size: 22
          color: parent.enabled ? Theme.onSurface : Theme.withOpacity(Theme.onSurface, 0.38)
        }
        background: Rectangle { radius: 20; color: parent.hovered ? Theme.hoverTint : "transparent" }
      }
      Button {
        id: zoomChip
        objectName: "burstZoomChip"
        visible: root.ctl !== null && root.ctl.zoomChipShown
        anchors.verticalCenter: parent.verticalCenter
        height: 32
        focusPolicy: Qt.NoFocus
        enabled: root.ctl !== null && root.ctl.zoomChipEnabled
        ToolTip.visible: hovered
        ToolTip.text: root.ctl ? root.ctl.zoomTooltip : ""
        ToolTip.delay: Theme.tooltipDelayMs
        onClicked: root.ctl.pressZoomChip()
        leftPadding: 12
        rightPadding: 12
        contentItem: Text {
          textFormat: Text.PlainText
          text: root.ctl ? root.ctl.zoomLabel : ""
          font: Theme.labelLarge
          color: Theme.onSurface
          verticalAlignment: Text.AlignVCenter
          horizontalAlignment: Text.AlignHCenter
        }
        background: Rectangle {
          radius: 8
          color: zoomChip.hovered ? Theme.hoverTint : "transparent"
          border.width: 1
          border.color: Theme.outlineVariant
        }
      }
      // The layout: two segments in wide windows, one toggle in narrow ones.
      Row {
        objectName: "burstLayoutSegments"
        visible: root.wide
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
          model: [{two: false, icon: "crop_square", tip: root.ctl ? root.ctl.layoutTooltipOne : ""},
                  {two: true, icon: "view_column", tip: root.ctl ? root.ctl.layoutTooltipTwo : ""}]
          delegate: Button {
            required property var modelData
            required property int index
            objectName: modelData.two ? "burstLayoutTwo" : "burstLayoutOne"
            width: 44
            height: 32
            focusPolicy: Qt.NoFocus
            readonly property bool selected: root.ctl !== null && root.ctl.twoPanes === modelData.two
            Accessible.name: modelData.tip
            ToolTip.visible: hovered
            ToolTip.text: modelData.tip
            ToolTip.delay: Theme.tooltipDelayMs
            onClicked: root.ctl.setTwoPanes(modelData.two)
            contentItem: Icon {
              name: modelData.icon
              size: 20
              color: parent.selected ? Theme.onSecondaryContainer : Theme.onSurface
              horizontalAlignment: Text.AlignHCenter
              verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
              radius: 8
              color: parent.selected ? Theme.secondaryContainer : parent.hovered ? Theme.hoverTint : "transparent"
              border.width: 1
              border.color: Theme.outline
            }
          }
        }
      }
      ToolButton {
        objectName: "burstLayoutToggle"
        visible: !root.wide
        width: 40
        height: 40
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.NoFocus
        checked: root.ctl !== null && root.ctl.twoPanes
        Accessible.name: root.ctl ? root.ctl.narrowLayoutTooltip : ""
        ToolTip.visible: hovered
        ToolTip.text: root.ctl ? root.ctl.narrowLayoutTooltip : ""
        ToolTip.delay: Theme.tooltipDelayMs
        onClicked: root.ctl.setTwoPanes(!root.ctl.twoPanes)
        contentItem: Icon {
          name: "view_agenda"
          size: 22
          color: parent.checked ? Theme.onSecondaryContainer : Theme.onSurface
        }
        background: Rectangle {
          radius: 20
          color: parent.checked ? Theme.secondaryContainer : parent.hovered ? Theme.hoverTint : "transparent"
        }
      }
    }
  }

  EmptyState {
    objectName: "burstEmpty"
    anchors.top: topBar.bottom
    anchors.bottom: parent.bottom
    width: parent.width
    visible: root.ctl !== null && (root.ctl.phase === "failed" || root.ctl.phase === "tooFew")
    iconName: root.ctl && root.ctl.phase === "failed" ? "error" : "burst_mode"
    title: root.ctl ? root.ctl.emptyTitle : ""
    text: root.ctl ? root.ctl.emptyBody : ""
  }

  // The comparison area: the panes, the row of frames, the key legend and the apply bar.
  Item {
    id: area
    visible: root.comparing
    anchors.top: topBar.bottom
    anchors.bottom: parent.bottom
    width: parent.width

    TapHandler {
      acceptedButtons: Qt.AllButtons
      gesturePolicy: TapHandler.DragThreshold
      grabPermissions: PointerHandler.ApprovesTakeOverByAnything
      onPressedChanged: if (pressed) focusNode.forceActiveFocus()
    }

    Item {
      id: panesArea
      objectName: "burstPanesArea"
      x: root.inset
      width: parent.width - 2 * root.inset
      anchors.top: parent.top
      anchors.bottom: strip.top
      anchors.bottomMargin: 12
      onWidthChanged: root.pushLayout()
      onHeightChanged: root.pushLayout()

      FadeIn {
        anchors.fill: parent
        armed: root.ctl !== null && root.ctl.comparisonShown
        visible: armed
        Item {
          id: sidesBox
          width: panesArea.width
          height: panesArea.height
          // The sides read once a change; the model is only their count, so that a step hands the panes
          // their new frames instead of making them again.
          readonly property var sides: root.ctl && root.ctl.comparisonShown ? root.ctl.sides : []
          // What a delegate past the end reads in the moment before the repeater drops it.
          readonly property var noSide: ({
            sideA: true, fileId: "", x: 0, y: 0, width: 0, height: 0, captionY: 0, captionHeight: 0,
            letter: "", highlighted: false, title: "", detail: "", favorite: false, rating: 0, note: "",
            noteIsReason: false, kept: false, keepLabel: "", keepTooltip: ""
          })
          Repeater {
            model: sidesBox.sides.length
            delegate: Item {
              id: sideItem
              required property int index
              readonly property var modelData:
                index < sidesBox.sides.length ? sidesBox.sides[index] : sidesBox.noSide
              anchors.fill: parent
              BurstPane {
                objectName: "burstPane " + (sideItem.modelData.sideA ? "A" : "B")
                x: sideItem.modelData.x
                y: sideItem.modelData.y
                width: sideItem.modelData.width
                height: sideItem.modelData.height
                ctl: root.ctl
                side: sideItem.modelData
              }
              BurstCaption {
                objectName: "burstCaption " + (sideItem.modelData.sideA ? "A" : "B")
                x: sideItem.modelData.x
                y: sideItem.modelData.captionY
                width: sideItem.modelData.width
                height: sideItem.modelData.captionHeight
                ctl: root.ctl
                side: sideItem.modelData
              }
            }
          }
        }
      }
    }

    BurstStrip {
      id: strip
      objectName: "burstStrip"
      ctl: root.ctl
      narrow: !root.wide
      x: root.inset
      width: parent.width - 2 * root.inset
      anchors.bottom: root.wide ? legend.top : applyBar.top
      anchors.bottomMargin: root.wide ? 8 : 4
    }

    Text {
      id: legend
      objectName: "burstLegend"
      visible: root.wide
      x: root.inset
      width: parent.width - 2 * root.inset
      anchors.bottom: applyBar.top
      anchors.bottomMargin: 4
      wrapMode: Text.Wrap
      textFormat: Text.StyledText
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      text: {
        if (!root.ctl) return ""
        let out = root.ctl.legendIntro.replace(/&/g, "&amp;").replace(/</g, "&lt;")
        // Each key stays on one line with its meaning; lines break only between entries.
        for (const entry of root.ctl.legend) {
          out += "&nbsp;&nbsp; "
          out += (entry.keys.map(k => "<b>" + k + "</b>").join(" ") + " " + entry.meaning).replace(/ /g, "&nbsp;")
        }
        return out
      }
    }

    // The apply bar: text and button on one line in wide windows, the text above the button in narrow ones.
    Item {
      id: applyBar
      objectName: "burstApplyBar"
      x: root.inset
      width: parent.width - 2 * root.inset
      anchors.bottom: parent.bottom
      height: root.wide ? 64 : applyText.implicitHeight + 68
      Text {
        id: applyText
        objectName: "burstApplyText"
        width: root.wide ? parent.width - applyButton.width - 16 : parent.width
        y: root.wide ? (parent.height - height) / 2 : 8
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: root.ctl ? root.ctl.applyText : ""
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
      }
      AppButton {
        id: applyButton
        objectName: "burstApply"
        variant: "filled"
        focusPolicy: Qt.NoFocus
        width: root.wide ? Math.max(implicitWidth, 160) : parent.width
        height: Math.max(44, implicitHeight)
        x: root.wide ? parent.width - width : 0
        y: root.wide ? (parent.height - height) / 2 : parent.height - height - 8
        enabled: root.ctl !== null && !root.ctl.busy
        text: root.ctl && !root.ctl.busy ? root.ctl.applyLabel : ""
        ToolTip.visible: hovered
        ToolTip.text: root.ctl ? root.tip(root.ctl.applyLabel, "Enter") : ""
        ToolTip.delay: Theme.tooltipDelayMs
        onClicked: root.ctl.finish()
        AppSpinner {
          anchors.centerIn: parent
          width: 20
          height: 20
          visible: root.ctl !== null && root.ctl.busy
        }
      }
    }
  }
}
