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

  Menu {
    id: menu
    y: menuButton.height
    MenuItem {
      objectName: "copyAdjustments"
      text: "Copy adjustments"
      onTriggered: menuButton.controller.copyLook()
    }
    MenuItem {
      objectName: "pasteAdjustments"
      text: "Paste adjustments"
      enabled: menuButton.controller ? menuButton.controller.lookCopied : false
      onTriggered: menuButton.controller.pasteLook()
    }
    MenuSeparator {}
    MenuItem {
      objectName: "denoiseWhenEnhancing"
      text: "Denoise when enhancing"
      checkable: true
      checked: menuButton.controller ? menuButton.controller.enhanceDenoise : false
      enabled: menuButton.denoiseOffered
      onTriggered: menuButton.controller.setEnhanceDenoise(!menuButton.controller.enhanceDenoise)
    }
  }
}
