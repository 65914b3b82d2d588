import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// Ombrel's one window: the app's page (the shell) over the window's background, under the window's
// menu bar when the page carries the application's undo keys.
Window {
    id: window

    required property QtObject background
    // The page to show; empty shows only the background.
    required property url page
    readonly property UndoShortcuts undoShortcuts: content.item && content.item.undoShortcuts !== undefined
        ? content.item.undoShortcuts : null

    width: 1200
    height: 800
    minimumWidth: 800
    minimumHeight: 560
    title: "Ombrel"
    color: background.color
    visible: false
    // The controls' own tooltips take the kit's inverse surface, never a white box on a dark window.
    palette.toolTipBase: Theme.inverseSurface
    palette.toolTipText: Theme.onInverseSurface

    function toggleFullScreen() {
        window.visibility = window.visibility === Window.FullScreen ? Window.Windowed : Window.FullScreen
    }

    // The keys the menu bar shows for the window itself.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
    Shortcut {
        sequence: "F11"
        context: Qt.ApplicationShortcut
        onActivated: window.toggleFullScreen()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            id: bar
            Layout.fillWidth: true
            active: window.undoShortcuts !== null
            visible: active
            sourceComponent: AppMenuBar {
                objectName: "appMenuBar"
                shortcuts: window.undoShortcuts
                fullScreen: window.visibility === Window.FullScreen
                // Its menus would open in the window's overlay, which the app lock hides.
                enabled: !OmbrelRoot.covered
                onAboutRequested: Dialogs.showAppDialog(content, aboutComponent, {}, null)
                onQuitRequested: Qt.quit()
                onFullScreenRequested: window.toggleFullScreen()
                onMinimizeRequested: window.showMinimized()
                onZoomRequested: window.visibility === Window.Maximized ? window.showNormal() : window.showMaximized()
            }
        }

        Loader {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true
            focus: true
            source: window.page
        }
    }

    Component {
        id: aboutComponent
        AppDialog {
            id: about
            title: "Ombrel"
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: "A private photo library."
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            TextEdit {
                objectName: "aboutVersion"
                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: Qt.application.version !== ""
                text: "Version " + Qt.application.version
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                font: Theme.bodyMedium
                color: Theme.onSurface
            }
            actions: [
                AppButton {
                    text: "Close"
                    variant: "filled"
                    DialogRole.kind: DialogRole.Action
                    onClicked: about.finish(true)
                }
            ]
        }
    }
}
