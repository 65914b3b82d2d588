import QtQuick
import Ombrel.Ui

// The last stop of every key press on a screen: back keys go back (or to the screen's active back
// step), "?" opens the shortcut list, the rest goes to the shell. Wrap the router's content in it.
FocusScope {
  id: layer
  readonly property alias keys: keys
  // Whether the router has a route to close.
  property bool canGoBack: false
  property bool shellMounted: false
  signal backRequested()
  signal shellKey(int key, int modifiers, string text)

  AppShortcuts {
    id: keys
    canGoBack: layer.canGoBack || BackSteps.anyActive
    shellMounted: layer.shellMounted
    onBackRequested: if (!BackSteps.runActive()) layer.backRequested()
    onHelpRequested: Dialogs.showShortcutHelp(layer)
  }

  // Menus and dialogs closing hand the focus back here, and keys reach the layer wherever it rests.
  KeyHome {
    page: layer
    keys: keys
  }

  Keys.onPressed: (event) => {
    event.accepted = keys.handleKey(layer, event.key, event.modifiers, event.isAutoRepeat, event.text)
  }
}
