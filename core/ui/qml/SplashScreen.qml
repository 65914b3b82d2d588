import QtQuick
import Ombrel.Ui

// The first screen: a progress indicator while the session starts; when the start fails, why, with
// "Try again" and "Forget this device". A locked or missing keyring leaves the library's files in place:
// then it offers to unlock the keyring or try again, never the way to another library.
FocusScope {
  id: splash
  // The page's loader hands its focus on only to an item that asks for it: the keys reach the buttons.
  focus: true
  readonly property SplashModel model: AppRoot.splash
  readonly property bool failed: model ? model.failed : false
  // "locked", "missing" or empty.
  readonly property string keyring: model ? model.keyringTrouble : ""

  FadeSwitcher {
    id: switcher
    anchors.centerIn: parent
    width: Math.min(360, parent.width)
    key: false
    component: waitingView
  }
  // The content first, then the key that makes the switcher fade to it.
  onFailedChanged: {
    switcher.component = failed ? failedView : waitingView
    switcher.key = failed
  }
  Component.onCompleted: if (failed) failedChanged()

  // Forgetting stopped at work that never reached the storage: deleted only when the user says so.
  Connections {
    target: splash.model
    function onDiscardAsked(title, text) {
      Dialogs.confirmDialog(splash, {
        title: title,
        text: text,
        confirmLabel: "Forget anyway",
        destructive: true
      }, (yes) => { if (yes) splash.model.forgetDiscarding() })
    }
  }

  Component {
    id: waitingView
    Item {
      objectName: "splashWaiting"
      width: switcher.width
      implicitHeight: 48
      FadeIn {
        anchors.centerIn: parent
        width: 36
        height: 36
        Canvas {
          id: splashArc
          anchors.fill: parent
          property color ink: Theme.primary
          onInkChanged: requestPaint()
          onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 4
            ctx.lineCap = "round"
            ctx.strokeStyle = ink
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2 - 2, 0, Math.PI * 1.5)
            ctx.stroke()
          }
          RotationAnimation on rotation {
            from: 0; to: 360; duration: Theme.spinnerTurnMs; loops: Animation.Infinite
            running: !Theme.reducedMotion && splashArc.visible
          }
        }
      }
    }
  }

  Component {
    id: failedView
    FocusScope {
      objectName: "splashFailed"
      width: switcher.width
      implicitHeight: column.implicitHeight + 48
      focus: true
      Column {
        id: column
        x: 24
        y: 24
        width: parent.width - 48
        Text {
          textFormat: Text.PlainText
          width: parent.width
          horizontalAlignment: Text.AlignHCenter
          wrapMode: Text.Wrap
          text: splash.keyring === "locked" ? "Your keyring is locked"
              : splash.keyring === "missing" ? "Your keyring is missing" : "Could not open the library"
          font: Theme.titleMedium
          color: Theme.onSurface
        }
        Item {
          width: 1
          height: reason.visible ? 8 : 0
        }
        Text {
          id: reason
          textFormat: Text.PlainText
          objectName: "splashReason"
          visible: text !== ""
          width: parent.width
          horizontalAlignment: Text.AlignHCenter
          wrapMode: Text.Wrap
          text: splash.model ? splash.model.errorText : ""
          font: Theme.bodyMedium
          color: Theme.onSurfaceVariant
        }
        Item { width: 1; height: 24 }
        AppButton {
          objectName: "unlockKeyring"
          visible: splash.keyring === "locked"
          anchors.horizontalCenter: parent.horizontalCenter
          variant: "filled"
          text: "Unlock"
          enabled: !(splash.model && splash.model.unlockingKeyring)
          focus: visible
          onClicked: splash.model.unlockKeyring()
        }
        Item {
          width: 1
          height: 8
          visible: splash.keyring === "locked"
        }
        AppButton {
          objectName: "tryAgain"
          anchors.horizontalCenter: parent.horizontalCenter
          variant: splash.keyring === "locked" ? "text" : "filled"
          text: "Try again"
          enabled: !(splash.model && splash.model.unlockingKeyring)
          focus: splash.keyring !== "locked"
          onClicked: splash.model.tryAgain()
        }
        Item {
          width: 1
          height: 8
          visible: forget.visible
        }
        AppButton {
          id: forget
          objectName: "forgetDevice"
          visible: splash.keyring === ""
          anchors.horizontalCenter: parent.horizontalCenter
          text: "Forget this device"
          onClicked: Dialogs.confirmDialog(splash, {
            title: "Forget this device?",
            text: "Removes the stored credentials and the local index. The library in its storage is not touched.",
            confirmLabel: "Forget",
            destructive: true
          }, (yes) => { if (yes) splash.model.forgetDevice() })
        }
      }
    }
  }
}
