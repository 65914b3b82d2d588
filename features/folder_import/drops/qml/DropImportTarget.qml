import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// The window's drop zone over the shell: files and folders dragged from the file manager show where they
// go and are imported when let go. It never takes the pointer, so the shell below stays usable.
Item {
  id: target
  property QtObject model: null

  DropArea {
    id: area
    objectName: "dropArea"
    anchors.fill: parent
    keys: ["text/uri-list", "x-special/gnome-copied-files"]
    onEntered: (drag) => {
      if (!target.model) return
      target.model.dragEntered()
      const at = area.mapToItem(null, drag.x, drag.y)
      target.model.dragMoved(at.x, at.y)
    }
    onPositionChanged: (drag) => {
      if (!target.model) return
      const at = area.mapToItem(null, drag.x, drag.y)
      target.model.dragMoved(at.x, at.y)
    }
    onExited: { if (target.model) target.model.dragExited() }
    onDropped: (drop) => {
      if (!target.model || !target.model.takesDrops()) return
      const at = area.mapToItem(null, drop.x, drop.y)
      target.model.dragMoved(at.x, at.y)
      const format = drop.formats.indexOf("text/uri-list") >= 0 ? "text/uri-list" : "x-special/gnome-copied-files"
      target.model.dropData(format, drop.getDataAsArrayBuffer(format))
      drop.acceptProposedAction()
    }
  }

  Rectangle {
    id: tint
    objectName: "dropTint"
    anchors.fill: parent
    color: Theme.withOpacity(Theme.primary, 0.12)
    opacity: target.model && target.model.hovering ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }

    Rectangle {
      // The card's raised edge.
      x: card.x
      y: card.y + 3
      width: card.width
      height: card.height
      radius: card.radius
      color: Theme.withOpacity(Theme.scrim, 0.18)
    }
    Rectangle {
      id: card
      objectName: "dropCard"
      anchors.centerIn: parent
      width: Math.min(parent.width - 48, 360)
      height: cardColumn.implicitHeight + 48
      radius: 16
      color: Theme.surfaceContainerHigh
      border.width: 1
      border.color: Theme.outlineVariant
      ColumnLayout {
        id: cardColumn
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 12
        Icon {
          Layout.alignment: Qt.AlignHCenter
          name: "download"
          size: 40
          color: Theme.primary
        }
        Text {
          textFormat: Text.PlainText
          objectName: "dropLabel"
          Layout.fillWidth: true
          text: target.model ? target.model.label : ""
          font: Theme.titleMedium
          color: Theme.onSurface
          horizontalAlignment: Text.AlignHCenter
          wrapMode: Text.Wrap
          maximumLineCount: 2
          elide: Text.ElideRight
        }
      }
    }
  }

  Connections {
    target: target.model
    function onQuestionAsked() {
      Dialogs.confirmDialog(target, {
        title: target.model.questionTitle,
        text: target.model.questionText,
        confirmLabel: "Import",
        cancel: "Cancel"
      }, (yes) => { if (target.model) target.model.answer(yes) })
    }
    function onProblemsRequested() {
      Dialogs.showAppDialog(target, problemsComponent, {model: target.model}, null)
    }
    function onLargeFilesAsked(view) {
      Dialogs.showAppDialog(target, largeFilesComponent, {view: view},
                            (value) => { if (target.model) target.model.answerLargeFiles(value) })
    }
  }

  Component {
    id: largeFilesComponent
    LargeFilesDropDialog {}
  }

  Component {
    id: problemsComponent
    DropProblemsDialog {}
  }
}
