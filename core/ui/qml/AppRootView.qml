import QtQuick
import Ombrel.Ui

// The window's content, from the outside in: the app-lock cover, the toasts, the application's keys and
// the router's root navigator (the splash, onboarding, unlock, the full-window pages and the shell). The
// cover therefore hides the pages and the toasts alike.
AppLockCover {
  id: cover
  covered: OmbrelRoot.covered

  Item {
    id: toastLevel
    anchors.fill: parent

    AppShortcutsLayer {
      id: layer
      anchors.fill: parent
      readonly property ShellController shell: AppRoot.shell
      canGoBack: shell ? shell.canPop : false
      shellMounted: shell ? shell.hasShell : false
      onBackRequested: if (shell) shell.pop()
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
