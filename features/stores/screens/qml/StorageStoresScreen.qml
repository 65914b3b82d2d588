import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The storage page while it holds only the stores section; Ctrl+N adds a store.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "storageStoresScreen"
  color: Theme.surface
  focus: true

  Shortcut {
    sequences: ["Ctrl+N"]
    enabled: screen.model !== null && screen.model.shown
    onActivated: screen.model.addStore()
  }

  Item {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    RowLayout {
      anchors.fill: parent
      spacing: 0
      ToolButton {
        visible: screen.canGoBack
        Layout.leftMargin: 8
        implicitWidth: 40
        implicitHeight: 40
        display: AbstractButton.IconOnly
        Accessible.name: "Back"
        onClicked: screen.back()
        contentItem: Icon { name: "arrow_back"; size: 22 }
        background: Rectangle { radius: 20; color: parent.hovered ? Theme.hoverTint : "transparent" }
      }
      OneLineText {
        Layout.leftMargin: screen.canGoBack ? 8 : frame.side + (Theme.compact ? 24 : 16)
        Layout.fillWidth: true
        text: "Storage"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  PageFrame {
    id: frame
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    SectionHeader {
      Layout.fillWidth: true
      topGap: 8
      title: "Stores"
    }
    StoresSection {
      Layout.fillWidth: true
      model: screen.model
    }
  }
}
