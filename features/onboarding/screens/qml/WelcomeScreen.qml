import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// "/onboarding": what Ombrel is, and the two ways to a library.
FocusScope {
  id: screen
  // The page's loader hands its focus on only to an item that asks for it.
  focus: true
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "welcomeScreen"
  readonly property QtObject ctl: model ? model.welcome(screen) : null

  Rectangle {
    anchors.fill: parent
    color: Theme.surface
  }

  OnboardingColumn {
    anchors.fill: parent
    maxWidth: 420
    LockIcon {
      size: 40
      anchors.horizontalCenter: parent.horizontalCenter
    }
    Item { width: 1; height: 16 }
    Text {
      textFormat: Text.PlainText
      width: parent.width
      horizontalAlignment: Text.AlignHCenter
      text: "Ombrel"
      font: Theme.headlineSmall
      color: Theme.onSurface
    }
    Item { width: 1; height: 12 }
    Text {
      textFormat: Text.PlainText
      width: parent.width
      horizontalAlignment: Text.AlignHCenter
      wrapMode: Text.Wrap
      text: "Your photos, encrypted on this device and kept in storage you own: an S3 bucket, a Dropbox or a WebDAV folder. Nobody else holds a key."
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
    Item { width: 1; height: 32 }
    AppButton {
      objectName: "createButton"
      width: parent.width
      variant: "filled"
      text: "Create new library"
      focus: true
      onClicked: if (screen.ctl) screen.ctl.createNew()
    }
    Item { width: 1; height: 12 }
    AppButton {
      objectName: "joinButton"
      width: parent.width
      variant: "outlined"
      text: "Join existing library"
      onClicked: if (screen.ctl) screen.ctl.joinExisting()
    }
  }
}
