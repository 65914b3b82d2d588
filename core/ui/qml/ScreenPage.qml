import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The screen of a page: the splash, the router's page for unknown locations, or, for a screen that is
// not built yet, a plain page that says so.
Rectangle {
  id: screen
  property var page
  readonly property string name: page ? page.screen : ""
  // A feature screen that lets the page below paint through it (the viewer while it flies back).
  readonly property bool seeThrough: feature.item !== null && feature.item.seeThrough === true
  color: seeThrough ? "transparent" : Theme.surface

  // Only the loader in use takes the page's focus, so a feature screen's own focus can reach its fields.
  Loader {
    anchors.fill: parent
    focus: active
    active: screen.featureUrl === ""
    sourceComponent: screen.name === "SplashScreen" ? splash
        : screen.name === "NotFoundScreen" ? notFound : placeholder
  }

  // A screen that a feature library provides.
  readonly property string featureUrl: FeatureScreens.urlOf(name)
  Loader {
    id: feature
    anchors.fill: parent
    focus: active
    active: screen.featureUrl !== ""
    // The navigator gives the page after the screen is made: load once the name is known.
    function load() {
      if (!active || item) return
      const model = FeatureScreens.modelOf(screen.name)
      // A model can start loading what the page shows while the screen is being made.
      if (model && typeof model.prepare === "function") model.prepare(screen.page)
      setSource(screen.featureUrl, {model: model})
    }
    onActiveChanged: load()
    Component.onCompleted: load()
    onLoaded: {
      item.canGoBack = Qt.binding(() => AppRoot.shell ? AppRoot.shell.canPop : false)
      item.back.connect(() => { if (AppRoot.shell) AppRoot.shell.pop() })
      // Screens that serve several routes read their route's arguments.
      if ("routePage" in item) item.routePage = Qt.binding(() => screen.page)
    }
  }

  Component {
    id: splash
    SplashScreen {}
  }

  Component {
    id: placeholder
    FocusScope {
      objectName: "placeholder"
      BackButton { shown: AppRoot.shell && AppRoot.shell.canPop }
      Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 8
        Text {
          textFormat: Text.PlainText
          width: parent.width
          horizontalAlignment: Text.AlignHCenter
          wrapMode: Text.Wrap
          text: screen.page ? screen.page.title : ""
          font: Theme.titleLarge
          color: Theme.onSurface
        }
        Text {
          textFormat: Text.PlainText
          width: parent.width
          horizontalAlignment: Text.AlignHCenter
          text: "Not built yet"
          font: Theme.bodyMedium
          color: Theme.onSurfaceVariant
        }
      }
    }
  }

  Component {
    id: notFound
    FocusScope {
      objectName: "notFound"
      Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 8
        Text {
          textFormat: Text.PlainText
          width: parent.width
          horizontalAlignment: Text.AlignHCenter
          text: "Page not found"
          font: Theme.titleLarge
          color: Theme.onSurface
        }
        MiddleText {
          width: parent.width
          horizontalAlignment: Text.AlignHCenter
          fullText: screen.page && screen.page.args ? screen.page.args.location : ""
          font: Theme.bodyMedium
          color: Theme.onSurfaceVariant
        }
        Item { width: 1; height: 16 }
        AppButton {
          anchors.horizontalCenter: parent.horizontalCenter
          text: "Go home"
          variant: "outlined"
          onClicked: if (AppRoot.shell) AppRoot.shell.go("/")
        }
      }
    }
  }

  component BackButton: ToolButton {
    property bool shown: false
    visible: shown
    x: 8
    y: 8
    width: 40
    height: 40
    text: "Back"
    display: AbstractButton.IconOnly
    Accessible.name: "Back"
    ToolTip.visible: hovered
    ToolTip.text: "Back"
    ToolTip.delay: Theme.tooltipDelayMs
    onClicked: if (AppRoot.shell) AppRoot.shell.pop()
    contentItem: Icon {
      name: "arrow_back"
      size: 22
    }
    background: Rectangle {
      radius: 20
      color: parent.hovered ? Theme.hoverTint : "transparent"
      FocusRing {
        shown: parent.parent.activeFocus
        ringRadius: 20
      }
    }
  }
}
