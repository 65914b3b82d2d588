import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The editor's "Adjustments" menu: copy, paste, and whether Enhance denoises.
EditIconButton {
  id: menuButton
  property QtObject controller
  property bool denoiseOffered: true
  glyph: "more_vert"
  tip: "Adjustments"
  onClicked: menu.open()

  component Entry: MenuItem {
    id: entry
    property string glyph
    property string keys
    // A check box instead of the icon: 1 checked, 0 not, -1 none.
    property int box: -1
    implicitHeight: 48
    implicitWidth: 300
    contentItem: Item {
      Icon {
        id: entryIcon
        name: entry.box === 1 ? "check_box" : entry.box === 0 ? "check_box_outline_blank" : entry.glyph
        size: 20
        color: entry.enabled ? DarkTheme.onSurface : DarkTheme.withOpacity(DarkTheme.onSurface, 0.38)
        anchors.verticalCenter: parent.verticalCenter
      }
      Text {
        anchors.left: entryIcon.right
        anchors.leftMargin: 12
        anchors.right: keysText.left
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        text: entry.text
        elide: Text.ElideRight
        font: DarkTheme.bodyMedium
        color: entry.enabled ? DarkTheme.onSurface : DarkTheme.withOpacity(DarkTheme.onSurface, 0.38)
      }
      Text {
        id: keysText
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        text: entry.keys
        font: DarkTheme.bodySmall
        color: Theme.withOpacity(Theme.onViewer, 0.54)
      }
    }
    indicator: null
    background: Rectangle { color: entry.highlighted ? DarkTheme.hoverTint : "transparent" }
  }

  Menu {
    id: menu
    objectName: "adjustmentsMenu"
    x: menuButton.width - width
    y: menuButton.height
    background: Rectangle {
      implicitWidth: 300
      color: DarkTheme.surfaceContainerHigh
      radius: 4
    }
    Entry {
      objectName: "copyAdjustments"
      text: "Copy adjustments"
      glyph: "content_copy"
      keys: menuButton.controller ? menuButton.controller.copyKeys : ""
      onTriggered: menuButton.controller.copyLook()
    }
    Entry {
      objectName: "pasteAdjustments"
      text: "Paste adjustments"
      glyph: "content_paste"
      keys: menuButton.controller ? menuButton.controller.pasteKeys : ""
      enabled: menuButton.controller ? menuButton.controller.lookCopied : false
      onTriggered: menuButton.controller.pasteLook()
    }
    MenuSeparator {
      implicitHeight: 16
      contentItem: Rectangle { implicitHeight: 1; color: DarkTheme.outlineVariant }
    }
    Entry {
      objectName: "denoiseWhenEnhancing"
      text: "Denoise when enhancing"
      glyph: "grain"
      box: menuButton.controller && menuButton.controller.enhanceDenoise ? 1 : 0
      enabled: menuButton.denoiseOffered
      onTriggered: menuButton.controller.setEnhanceDenoise(!menuButton.controller.enhanceDenoise)
    }
  }
}
