import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// "/onboarding/passphrase": the library's passphrase, rated while it is typed; creating the library.
FocusScope {
  id: screen
  // The page's loader hands its focus on only to an item that asks for it.
  focus: true
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "passphraseScreen"
  readonly property QtObject ctl: model ? model.passphrase(screen) : null
  readonly property bool busy: ctl ? ctl.busy : false

  function leave() { if (ctl && ctl.canLeave()) screen.back() }
  function create() { if (ctl && ctl.canCreate) ctl.create() }
  // While the library is being created, going back is refused.
  BackStep { active: screen.busy }

  Connections {
    target: screen.ctl
    function onLibraryExists(title, text, joinLabel, changeLabel) {
      Dialogs.confirmDialog(screen, {title: title, text: text, confirmLabel: joinLabel, cancel: changeLabel},
                            (yes) => { if (screen.ctl) screen.ctl.libraryExistsAnswered(yes) })
    }
  }

  OnboardingScaffold {
    anchors.fill: parent
    title: "Choose a passphrase"
    maxWidth: 480
    showBack: screen.canGoBack
    onBackPressed: screen.leave()

    Text {
      textFormat: Text.PlainText
      width: parent.width
      wrapMode: Text.Wrap
      text: "It cannot be reset. Without it, only the recovery phrase opens the library."
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
    Item { width: 1; height: 20 }
    SecretField {
      id: first
      objectName: "passphrase"
      width: parent.width
      label: "Passphrase"
      shown: screen.ctl ? screen.ctl.show : false
      field.focus: true
      field.enabled: !screen.busy
      onTextChanged: if (screen.ctl) screen.ctl.passphrase = text
      onToggled: if (screen.ctl) screen.ctl.show = !screen.ctl.show
      onSubmitted: second.field.forceActiveFocus()
    }
    Item { width: 1; height: 8 }
    Rectangle {
      objectName: "strengthBar"
      width: parent.width
      height: 3
      radius: 1.5
      color: Theme.surfaceContainerHighest
      Accessible.ignored: true
      Rectangle {
        height: parent.height
        radius: parent.radius
        width: parent.width * (screen.ctl ? screen.ctl.barFill : 0)
        color: !screen.ctl ? Theme.error
            : screen.ctl.barTone === "primary" ? Theme.primary
            : screen.ctl.barTone === "tertiary" ? Theme.secondary : Theme.error
        Behavior on width { NumberAnimation { duration: Theme.motion(120); easing.type: Easing.OutCubic } }
      }
    }
    Item { width: 1; height: 6 }
    Text {
      textFormat: Text.PlainText
      objectName: "advice"
      width: parent.width
      wrapMode: Text.Wrap
      text: screen.ctl ? screen.ctl.advice : ""
      font: Theme.bodySmall
      color: screen.ctl && screen.ctl.adviceIsError ? Theme.error : Theme.onSurfaceVariant
    }
    Item { width: 1; height: 16 }
    SecretField {
      id: second
      objectName: "repeat"
      width: parent.width
      label: "Repeat passphrase"
      toggles: false
      shown: screen.ctl ? screen.ctl.show : false
      field.enabled: !screen.busy
      errorText: screen.ctl && screen.ctl.mismatch ? "Does not match" : ""
      onTextChanged: if (screen.ctl) screen.ctl.repeat = text
      onSubmitted: screen.create()
    }
    Item { width: 1; height: 12; visible: errorLine.visible }
    Text {
      id: errorLine
      textFormat: Text.PlainText
      objectName: "errorText"
      width: parent.width
      visible: text !== ""
      wrapMode: Text.Wrap
      text: screen.ctl ? screen.ctl.error : ""
      font: Theme.bodyMedium
      color: Theme.error
    }
    Item { width: 1; height: 20 }
    BusyButton {
      objectName: "createButton"
      width: parent.width
      text: "Create library"
      busy: screen.busy
      enabled: screen.ctl ? screen.ctl.canCreate : false
      onClicked: screen.create()
    }
    Item { width: 1; height: 12; visible: screen.busy }
    Text {
      textFormat: Text.PlainText
      width: parent.width
      visible: screen.busy
      horizontalAlignment: Text.AlignHCenter
      wrapMode: Text.Wrap
      text: "Deriving the key takes a few seconds on purpose."
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
    }
  }
}
