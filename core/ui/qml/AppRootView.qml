import QtQuick
import QtQuick.Templates as T
import Ombrel.Ui

// The window's content, from the outside in: the app-lock cover, the toasts, the undo and redo keys, the
// application's keys and the router's root navigator (the splash, onboarding, unlock, the full-window
// pages and the shell). The cover therefore hides the pages and the toasts alike. The window shows its
// menu bar from `undoShortcuts`.
AppLockCover {
  id: cover
  objectName: "appRootView"
  covered: OmbrelRoot.covered
  readonly property UndoShortcuts undoShortcuts: undoKeys
  // Dialogs, sheets and the toast's pill live in the window's overlay above every item, the cover too:
  // while covered the overlay is neither drawn nor reachable.
  readonly property Item windowOverlay: T.Overlay.overlay
  Binding {
    target: cover.windowOverlay
    when: OmbrelRoot.covered && cover.windowOverlay !== null
    property: "opacity"
    value: 0
  }
  Binding {
    target: cover.windowOverlay
    when: OmbrelRoot.covered && cover.windowOverlay !== null
    property: "enabled"
    value: false
  }

  ToolTipLook {}

  Item {
    id: toastLevel
    anchors.fill: parent

    UndoShortcuts {
      id: undoKeys
    }

    AppShortcutsLayer {
      id: layer
      anchors.fill: parent
      readonly property ShellController shell: AppRoot.shell
      // Pages that screens pushed themselves close first.
      canGoBack: (shell ? shell.canPop : false) || rootStack.directOnTop
      shellMounted: shell ? shell.hasShell : false
      onBackRequested: if (!rootStack.popDirect() && shell) shell.pop()
      focus: true

      function attach() {
        if (shell) shell.attachShortcuts(layer.keys, layer)
      }
      onShellChanged: attach()
      Component.onCompleted: attach()

      PageStack {
        id: rootStack
        objectName: "rootNavigator"
        anchors.fill: parent
        focus: true
        pages: layer.shell ? layer.shell.rootPages : []
        pageComponent: screenPageComponent
        shellComponent: Component {
          AppShell {
            screenComponent: screenPageComponent
          }
        }
      }

      Component {
        id: screenPageComponent
        ScreenPage {}
      }
    }

    ToastLayer {
      anchors.fill: parent
    }
  }
}
