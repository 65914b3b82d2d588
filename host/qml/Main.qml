import QtQuick

// Ombrel's one window: the app's page (the shell) over the window's background.
Window {
    id: window

    required property QtObject background
    // The page to show; empty shows only the background.
    required property url page

    width: 1200
    height: 800
    minimumWidth: 800
    minimumHeight: 560
    title: "Ombrel"
    color: background.color
    visible: false

    Loader {
        anchors.fill: parent
        focus: true
        source: window.page
    }
}
