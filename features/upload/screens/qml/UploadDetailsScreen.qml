import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The page at "/uploads": an app bar titled "Activity" over the activity view.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  color: Theme.surface
  objectName: "uploadDetailsScreen"

  // Only the page on screen answers: the side sheet answers for itself.
  Connections {
    target: screen.model
    enabled: screen.visible
    function onFailedRequested() { if (AppRoot.shell) AppRoot.shell.push("/diagnostics/uploads") }
    function onReviewRequested() {
      PageRoutes.pushRouteWithContainer(screen, reviewPage, "", {model: FeatureScreens.modelOf("NotInLibraryScreen")})
    }
  }
  Component {
    id: reviewPage
    NotInLibraryScreen {
      id: reviewScreen
      canGoBack: true
      onBack: PageRoutes.pop(reviewScreen)
    }
  }

  RowLayout {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    spacing: 4
    ToolButton {
      visible: screen.canGoBack
      Layout.leftMargin: 8
      implicitWidth: 40
      implicitHeight: 40
      text: "Back"
      display: AbstractButton.IconOnly
      Accessible.name: "Back"
      onClicked: screen.back()
      contentItem: Icon {
        name: "arrow_back"
        size: 22
      }
      background: ToolBackground { radius: 20 }
    }
    Text {
      textFormat: Text.PlainText
      Layout.leftMargin: screen.canGoBack ? 8 : 16
      Layout.fillWidth: true
      text: "Activity"
      font: Theme.titleLarge
      color: Theme.onSurface
    }
  }
  UploadDetails {
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    model: screen.model
    onWorkOpenRequested: (location, push) => {
      if (!AppRoot.shell) return
      if (push) AppRoot.shell.push(location)
      else AppRoot.shell.go(location)
    }
  }
}
