import QtQuick

// Ombrel's one window. It shows an empty page in the window's background until the app's shell fills it.
Window {
    id: window

    required property QtObject background
    // The page to show; empty until the app's shell fills the window.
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
        source: window.page
    }
}
