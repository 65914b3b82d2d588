import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Edit

// The photo editor: the picture large with its crop, and the tools beside it (wide) or below it (narrow).
// Dark in either palette.
FocusScope {
  id: screen
  objectName: "editScreen"
  property QtObject model
  property bool canGoBack: false
  property var routePage
  signal back()
  focus: true

  readonly property alias controller: edit
  readonly property bool wide: width >= 720
  readonly property bool compact: width < 440
  readonly property real inset: wide ? 32 : 24

  EditScreenController {
    id: edit
    objectName: "editController"
    launcher: screen.model
    pageKey: screen.routePage ? screen.routePage.key : ""
    pixelRatio: screen.Screen.devicePixelRatio
    onClosed: screen.back()
  }

  // The editor's own history takes the undo keys while it is open.
  ScreenUndo.active: true
  ScreenUndo.canUndo: edit.canUndo
  ScreenUndo.canRedo: edit.canRedo
  ScreenUndo.onUndoRequested: edit.undo()
  ScreenUndo.onRedoRequested: edit.redo()

  Keys.onPressed: (event) => {
    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
      edit.done()
      event.accepted = true
    } else if (event.key === Qt.Key_Escape) {
      edit.escape()
      event.accepted = true
    }
  }
  Shortcut {
    sequence: edit.copyKeys
    onActivated: edit.copyLook()
  }
  Shortcut {
    sequence: edit.pasteKeys
    onActivated: edit.pasteLook()
  }

  Rectangle {
    anchors.fill: parent
    color: "black"
  }

  // Top bar.
  Item {
    id: bar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    EditTextButton {
      objectName: "cancelButton"
      anchors.left: parent.left
      anchors.leftMargin: 8
      anchors.verticalCenter: parent.verticalCenter
      text: "Cancel"
      tip: "Esc"
      onClicked: edit.cancel()
    }
    Row {
      anchors.right: parent.right
      anchors.rightMargin: 8
      anchors.verticalCenter: parent.verticalCenter
      spacing: 4
      EditIconButton {
        objectName: "undoButton"
        glyph: "undo"
        tip: "Undo (Ctrl+Z)"
        enabled: edit.canUndo
        onClicked: edit.undo()
      }
      EditIconButton {
        objectName: "redoButton"
        glyph: "redo"
        tip: "Redo (Ctrl+Shift+Z)"
        enabled: edit.canRedo
        onClicked: edit.redo()
      }
      EditTextButton {
        objectName: "resetButton"
        text: "Reset"
        enabled: !edit.pristine
        anchors.verticalCenter: parent.verticalCenter
        onClicked: edit.reset()
      }
      EditTextButton {
        objectName: "doneButton"
        text: "Done"
        tip: "Return"
        filled: true
        enabled: !edit.saving
        anchors.verticalCenter: parent.verticalCenter
        onClicked: edit.done()
      }
    }
  }

  // The picture area.
  Item {
    id: area
    anchors.top: bar.bottom
    anchors.left: parent.left
    anchors.right: screen.wide ? side.left : parent.right
    anchors.bottom: screen.wide ? parent.bottom : bottomPanel.top

    Item {
      id: stage
      objectName: "pictureStage"
      anchors.fill: parent
      anchors.margins: screen.inset
      onWidthChanged: edit.setArea(width, height)
      onHeightChanged: edit.setArea(width, height)
      Component.onCompleted: edit.setArea(width, height)

      BusyIndicator {
        anchors.centerIn: parent
        running: edit.phase === "loading"
        visible: running
        opacity: visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: DarkTheme.reducedMotion ? 0 : 180 } }
      }
      EditNoPreview {
        anchors.centerIn: parent
        visible: edit.phase === "unavailable"
        onRetry: edit.retry()
      }

      Item {
        id: shown
        anchors.fill: parent
        visible: edit.phase === "ready"
        opacity: visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: DarkTheme.reducedMotion ? 0 : 180 } }

        // The original shows left of the split. Black around the frame, as the screen is under it: the
        // picture is then opaque, and nothing under it is drawn again as the crop moves; the overlay's
        // dimming is drawn with it.
        EditPicture {
          id: edited
          objectName: "editedPicture"
          anchors.fill: parent
          fillColor: "black"
          image: edit.picture
          toned: edit.toned
          turns: edit.turns
          angle: edit.angle
          brightness: edit.brightness
          frame: edit.frameRect
          clipFrom: edit.splitActive ? edit.split * edit.frameRect.width : 0
          generation: edit.toneGeneration
          reducedMotion: DarkTheme.reducedMotion
        }
        CropOverlay {
          objectName: "cropOverlay"
          anchors.fill: parent
          picture: edited
          frame: edit.frameRect
          crop: edit.cropRect
          dragging: edit.dragging
          visible: !edit.splitActive && !edit.holding
        }
        MouseArea {
          id: pointer
          anchors.fill: parent
          hoverEnabled: true
          acceptedButtons: Qt.LeftButton | Qt.RightButton
          cursorShape: edit.cursor === -1 ? Qt.CrossCursor
              : edit.cursor === 1 ? Qt.SizeAllCursor
              : edit.cursor === 2 ? Qt.SizeFDiagCursor
              : edit.cursor === 3 ? Qt.SizeBDiagCursor
              : edit.cursor === 4 ? Qt.SizeHorCursor
              : edit.cursor === 5 ? Qt.SizeVerCursor : Qt.ArrowCursor
          onPositionChanged: (mouse) => {
            if (pressed) edit.move(mouse.x, mouse.y)
            else edit.hover(mouse.x, mouse.y)
          }
          onPressed: (mouse) => edit.press(mouse.x, mouse.y, mouse.buttons === Qt.LeftButton,
                                           mouse.source !== Qt.MouseEventNotSynthesized)
          onReleased: (mouse) => edit.release(mouse.x, mouse.y)
          onCanceled: edit.cancelPointer()
        }

        // Split comparison.
        EditBadge {
          text: "Original"
          visible: edit.splitActive && edit.split * edit.frameRect.width > 96
          x: edit.frameRect.x + 8
          y: edit.frameRect.y + 8
        }
        EditBadge {
          text: "Edited"
          visible: edit.splitActive && (1 - edit.split) * edit.frameRect.width > 96
          x: edit.frameRect.x + edit.frameRect.width - width - 8
          y: edit.frameRect.y + 8
        }
        EditSplitHandle {
          objectName: "splitHandle"
          visible: edit.splitActive
          controller: edit
          frameWidth: edit.frameRect.width
          x: edit.frameRect.x + edit.split * edit.frameRect.width - width / 2
          y: edit.frameRect.y
          height: edit.frameRect.height
        }
        Loader {
          objectName: "centreBadge"
          anchors.centerIn: parent
          active: edit.badge !== ""
          sourceComponent: edit.badgeBusy ? delayedBadge : plainBadge
        }
        Component {
          id: plainBadge
          EditBadge { text: edit.badge }
        }
        // "Enhancing…" waits a moment, so quick enhancements never flash it.
        Component {
          id: delayedBadge
          ShowAfter {
            EditBadge { text: edit.badge; busy: true }
          }
        }
      }
    }
  }

  // The tools of the wide layout: all of them, one under another.
  Rectangle {
    id: side
    objectName: "sidePanel"
    visible: screen.wide
    width: 380
    anchors.top: bar.bottom
    anchors.bottom: parent.bottom
    anchors.right: parent.right
    color: DarkTheme.surface
    Flickable {
      anchors.fill: parent
      contentHeight: sideColumn.implicitHeight + 32
      clip: true
      boundsBehavior: Flickable.StopAtBounds
      ScrollBar.vertical: ScrollBar {}
      Column {
        id: sideColumn
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 8
        EditHistogram { width: parent.width; controller: edit }
        EditHeader { text: "Crop" }
        Flow {
          width: parent.width
          spacing: 8
          Repeater {
            model: edit.shapeChips
            delegate: EditChip {
              required property var modelData
              required property int index
              text: modelData.label
              selected: modelData.selected
              onClicked: edit.chooseShape(index)
            }
          }
          EditIconButton { glyph: "rotate_90_degrees_cw"; tip: "Rotate"; onClicked: edit.rotate() }
        }
        StraightenRow { width: parent.width }
        EnhanceRow { width: parent.width }
        EditHeader { text: "Looks" }
        LooksColumn { width: parent.width }
        AdjustList { width: parent.width }
      }
    }
  }

  // The narrow layout: a choice of tool over its area.
  Rectangle {
    id: bottomPanel
    objectName: "bottomPanel"
    visible: !screen.wide
    color: DarkTheme.surface
    anchors.bottom: parent.bottom
    anchors.horizontalCenter: parent.horizontalCenter
    width: Math.min(parent.width, 640)
    height: screen.wide ? 0 : toolChoice.height + toolArea.height + 16
    Row {
      id: toolChoice
      y: 8
      anchors.horizontalCenter: parent.horizontalCenter
      height: 36
      Repeater {
        model: [{key: "crop", label: "Crop"}, {key: "adjust", label: "Adjust"}, {key: "looks", label: "Looks"}]
        delegate: EditChip {
          required property var modelData
          objectName: "tool_" + modelData.key
          text: modelData.label
          selected: edit.tool === modelData.key
          onClicked: edit.tool = modelData.key
        }
      }
    }
    Item {
      id: toolArea
      anchors.top: toolChoice.bottom
      anchors.topMargin: 8
      x: 16
      width: parent.width - 32
      height: Math.max(120, Math.min(280, screen.height * 0.3))
      Column {
        visible: edit.tool === "crop"
        width: parent.width
        spacing: 8
        Flickable {
          width: parent.width
          height: 40
          contentWidth: chipRow.implicitWidth
          clip: true
          boundsBehavior: Flickable.StopAtBounds
          Row {
            id: chipRow
            spacing: 8
            Repeater {
              model: edit.shapeChips
              delegate: EditChip {
                required property var modelData
                required property int index
                text: modelData.label
                selected: modelData.selected
                anchors.verticalCenter: parent.verticalCenter
                onClicked: edit.chooseShape(index)
              }
            }
            EditIconButton { glyph: "rotate_90_degrees_cw"; tip: "Rotate"; onClicked: edit.rotate() }
          }
        }
        StraightenRow { width: parent.width }
      }
      Flickable {
        visible: edit.tool === "adjust"
        anchors.fill: parent
        contentHeight: adjustColumn.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
          id: adjustColumn
          width: parent.width
          spacing: 8
          EnhanceRow { width: parent.width }
          EditHistogram { width: parent.width; controller: edit }
          AdjustList { width: parent.width }
        }
      }
      LooksColumn {
        visible: edit.tool === "looks"
        width: parent.width
      }
    }
  }

  component EditHeader: Text {
    textFormat: Text.PlainText
    color: DarkTheme.onSurfaceVariant
    font: DarkTheme.titleSmall
    topPadding: 8
  }

  component StraightenRow: Item {
    implicitHeight: 40
    EditSliderRow {
      anchors.left: parent.left
      anchors.right: levelButton.left
      key: "straighten"
      glyph: "straighten"
      label: "Straighten"
      value: edit.angle
      minimum: -45
      maximum: 45
      divisions: 180
      valueText: edit.angleText
      resettable: edit.angle !== 0
      compact: screen.compact
      controller: edit
    }
    EditIconButton {
      id: levelButton
      objectName: "levelButton"
      anchors.right: parent.right
      anchors.verticalCenter: parent.verticalCenter
      glyph: edit.levelling ? "hourglass_empty" : "horizontal_rule"
      tip: "Straighten by the horizon or upright lines"
      enabled: edit.previewKnown && !edit.levelling
      onClicked: edit.level()
    }
  }

  component EnhanceRow: Item {
    implicitHeight: 40
    EditChip {
      objectName: "enhanceChip"
      anchors.left: parent.left
      anchors.verticalCenter: parent.verticalCenter
      text: "Enhance"
      glyph: "auto_awesome"
      busy: edit.autoBusy
      selected: edit.autoTone
      enabled: edit.enhanceEnabled
      tip: edit.autoTone ? "Take the automatic tone off" : "Set light, colour and detail for this photo"
      onClicked: edit.toggleEnhance()
    }
    Row {
      anchors.right: parent.right
      anchors.verticalCenter: parent.verticalCenter
      EditIconButton {
        objectName: "compareButton"
        glyph: "compare"
        tip: edit.comparing ? "End the comparison" : "Compare with the original, or hold the picture"
        enabled: edit.hasEdits
        selected: edit.comparing && edit.hasEdits
        onClicked: edit.toggleCompare()
      }
      EditLookMenu {
        controller: edit
        denoiseOffered: !edit.autoBusy
      }
    }
  }

  component LooksColumn: Column {
    spacing: 8
    EditLookStrip {
      width: parent.width
      controller: edit
    }
    EditSliderRow {
      visible: edit.chosenLook >= 0
      width: parent.width
      key: "look"
      glyph: "style"
      label: edit.lookName
      value: edit.lookStrength
      minimum: 0
      maximum: 1
      divisions: 100
      valueText: Math.round(edit.lookStrength * 100) + "%"
      resettable: true
      compact: screen.compact
      controller: edit
    }
  }

  component AdjustList: Column {
    spacing: 0
    Repeater {
      model: edit.adjustRowModel
      delegate: Item {
        id: entry
        required property var model
        width: parent ? parent.width : 0
        height: model.kind === "header" ? 40 : 40
        EditHeader {
          visible: entry.model.kind === "header"
          text: entry.model.label
          anchors.verticalCenter: parent.verticalCenter
        }
        EditIconButton {
          objectName: "greyPointButton"
          visible: entry.model.kind === "header" && entry.model.grey === true
          anchors.right: parent.right
          anchors.verticalCenter: parent.verticalCenter
          glyph: "colorize"
          tip: edit.picking ? "Stop picking" : "Pick a spot that should be grey"
          selected: edit.picking
          enabled: edit.previewKnown
          onClicked: edit.togglePicking()
        }
        EditSliderRow {
          visible: entry.model.kind === "row"
          anchors.fill: parent
          key: entry.model.key || ""
          glyph: entry.model.icon || ""
          label: entry.model.label
          value: entry.model.value || 0
          minimum: entry.model.minimum !== undefined ? entry.model.minimum : -1
          maximum: entry.model.maximum !== undefined ? entry.model.maximum : 1
          divisions: entry.model.divisions || 200
          valueText: entry.model.valueText || ""
          resettable: entry.model.resettable === true
          compact: screen.compact
          controller: edit
        }
      }
    }
  }
}
