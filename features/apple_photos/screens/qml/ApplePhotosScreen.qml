import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The Photos import page: its title and the section. P runs the import flow unless a scan is running.
Rectangle {
  id: screen
  property QtObject model: null
  objectName: "applePhotosScreen"
  color: Theme.surface
  focus: true

  Keys.onPressed: (event) => {
    if (event.key === Qt.Key_P && event.modifiers === Qt.NoModifier) {
      event.accepted = true
      if (model && !model.scanning) section.importFlow()
    }
  }

  Item {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    OneLineText {
      anchors.verticalCenter: parent.verticalCenter
      x: section.side + (Theme.compact ? 24 : 16)
      text: "Apple Photos"
      font: Theme.titleLarge
      color: Theme.onSurface
    }
  }

  ApplePhotosSection {
    id: section
    model: screen.model
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
  }
}
