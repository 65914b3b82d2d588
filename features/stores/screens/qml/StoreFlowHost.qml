import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Ombrel.Ui

// Holds one store flow: a fixed-size dialog over a wide window, the whole window over a narrow one.
// A click beside the dialog never closes it; Escape and the close button do.
Popup {
  id: host
  property Component content
  property var contentProperties: ({})
  property var result: undefined
  readonly property QtObject flows: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("StoreFlows") : null
  readonly property var shown: flows && parent ? flows.presentation(parent.width, parent.height)
                                               : ({dialog: true, width: 520, height: 600})
  readonly property bool dialogMode: shown.dialog
  readonly property alias keys: keys
  signal finished(var value)

  function finish(value) {
    result = value
    close()
  }

  parent: T.Overlay.overlay
  modal: true
  focus: true
  closePolicy: Popup.NoAutoClose
  x: parent ? Math.round((parent.width - width) / 2) : 0
  y: parent ? Math.round((parent.height - height) / 2) : 0
  width: shown.width
  height: shown.height
  padding: 0

  T.Overlay.modal: Rectangle { color: Theme.barrier }

  background: Rectangle {
    id: surface
    radius: host.dialogMode ? 20 : 0
    color: host.dialogMode ? Theme.surfaceContainerHigh : Theme.surface
    PopupShadow { radius: 20; visible: host.dialogMode }
    // The same colour again, square and opaque, everywhere but the rounded corners: a step's fade then
    // repaints only itself, not the shadow, the dimmed window and the rounded surface under it.
    Repeater {
      model: surface.radius > 0 ? 2 : 0
      Rectangle {
        required property int index
        x: index === 0 ? 0 : surface.radius
        y: index === 0 ? surface.radius : 0
        width: surface.width - 2 * x
        height: surface.height - 2 * y
        color: surface.color
      }
    }
  }

  contentItem: FocusScope {
    id: scope
    clip: true
    Keys.onPressed: (event) => {
      event.accepted = keys.handleKey(event.key, event.modifiers, event.isAutoRepeat, event.text)
    }
    Loader {
      id: loader
      anchors.fill: parent
      focus: true
      sourceComponent: host.content
      onLoaded: {
        for (const key in host.contentProperties) item[key] = host.contentProperties[key]
        if (item.host !== undefined) item.host = host
      }
    }
  }

  DialogKeys {
    id: keys
    content: scope
    dismissible: true
    current: host.opened
    onDismissed: host.finish(undefined)
  }

  onOpened: keys.focusStart()
  onClosed: finished(result)
}
