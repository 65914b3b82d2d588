import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// "/onboarding/join" joins the library in the chosen storage; "/unlock" opens this device's locked
// library. Either takes the passphrase or the 24 words of the recovery phrase.
FocusScope {
  id: screen
  // The page's loader hands its focus on only to an item that asks for it.
  focus: true
  property QtObject model: null
  property bool canGoBack: false
  property var routePage: null
  signal back()
  objectName: "joinScreen"
  readonly property bool unlockMode: routePage && routePage.args ? routePage.args.unlock === true : false
  readonly property QtObject ctl: model && routePage ? model.join(screen, unlockMode) : null
  readonly property bool busy: ctl ? ctl.busy : false

  onCtlChanged: if (ctl) Qt.callLater(() => { if (screen.ctl) screen.ctl.opened() })

  function leave() { if (ctl && ctl.canLeave()) screen.back() }
  function submit() { if (ctl && !ctl.busy) ctl.submit() }
  // While the secret is being tried, going back is refused.
  BackStep { active: screen.busy }

  Connections {
    target: screen.ctl
    function onSwitchAsked(title, text) {
      Dialogs.confirmDialog(screen, {title: title, text: text, confirmLabel: "Switch", destructive: true},
                            (yes) => { if (screen.ctl) screen.ctl.switchAnswered(yes) })
    }
  }

  // The passphrase or the phrase, the error under them; shared by both modes.
  component SecretInput: Column {
    id: input
    property bool centred: false
    spacing: 0
    FadeSwitcher {
      width: parent.width
      duration: Theme.fadeMs
      component: screen.ctl && screen.ctl.usePhrase ? phraseInput : passphraseInput
      key: component
    }
    Item { width: 1; height: 12; visible: errorLine.visible }
    Text {
      id: errorLine
      textFormat: Text.PlainText
      objectName: "errorText"
      width: parent.width
      visible: text !== ""
      wrapMode: Text.Wrap
      horizontalAlignment: input.centred ? Text.AlignHCenter : Text.AlignLeft
      text: screen.ctl ? screen.ctl.error : ""
      font: Theme.bodyMedium
      color: Theme.error
    }
  }

  Component {
    id: passphraseInput
    SecretField {
      objectName: "passphrase"
      width: parent ? parent.width : 0
      label: "Passphrase"
      shown: screen.ctl ? screen.ctl.show : false
      field.focus: true
      field.enabled: !screen.busy
      Component.onCompleted: { if (screen.ctl) text = screen.ctl.passphrase; field.forceActiveFocus() }
      onTextChanged: if (screen.ctl) screen.ctl.passphrase = text
      onToggled: if (screen.ctl) screen.ctl.show = !screen.ctl.show
      onSubmitted: screen.submit()
    }
  }

  Component {
    id: phraseInput
    Column {
      width: parent ? parent.width : 0
      spacing: 4
      Text {
        textFormat: Text.PlainText
        text: "Recovery phrase"
        font: Theme.labelMedium
        color: Theme.onSurfaceVariant
      }
      Rectangle {
        width: parent.width
        height: Math.max(3, Math.min(5, area.lineCount)) * area.font.pixelSize * 1.4 + 20
        radius: 8
        color: "transparent"
        border.width: area.activeFocus ? 2 : 1
        border.color: area.activeFocus ? Theme.primary : Theme.outline
        TextArea {
          id: area
          objectName: "phraseInput"
          anchors.fill: parent
          focus: true
          enabled: !screen.busy
          wrapMode: TextEdit.Wrap
          font: Theme.bodyLarge
          color: Theme.onSurface
          placeholderText: "24 words separated by spaces"
          placeholderTextColor: Theme.onSurfaceVariant
          inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
          Accessible.name: "Recovery phrase"
          background: null
          Component.onCompleted: { if (screen.ctl) text = screen.ctl.phrase; forceActiveFocus() }
          onTextChanged: if (screen.ctl) screen.ctl.phrase = text
        }
      }
    }
  }

  Loader {
    anchors.fill: parent
    sourceComponent: screen.unlockMode ? unlockView : joinView
  }

  Component {
    id: joinView
    OnboardingScaffold {
      title: "Join library"
      maxWidth: 480
      showBack: screen.canGoBack
      onBackPressed: screen.leave()
      Text {
        textFormat: Text.PlainText
        width: parent.width
        wrapMode: Text.Wrap
        text: "The library's passphrase, or the 24 words of its recovery phrase."
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
      Item { width: 1; height: 20 }
      SecretInput { width: parent.width }
      Item { width: 1; height: 20 }
      BusyButton {
        objectName: "mainButton"
        width: parent.width
        text: screen.ctl ? screen.ctl.mainLabel : "Join"
        busy: screen.busy
        enabled: !screen.busy
        onClicked: screen.submit()
      }
      Item { width: 1; height: 8 }
      AppButton {
        objectName: "toggleButton"
        anchors.horizontalCenter: parent.horizontalCenter
        text: screen.ctl ? screen.ctl.toggleLabel : ""
        enabled: !screen.busy
        onClicked: screen.ctl.toggleSecret()
      }
      AppButton {
        objectName: "changeButton"
        anchors.horizontalCenter: parent.horizontalCenter
        text: screen.ctl ? screen.ctl.changeLabel : ""
        enabled: !screen.busy
        onClicked: screen.ctl.changeStorage()
      }
    }
  }

  Component {
    id: unlockView
    Rectangle {
      color: Theme.surface
      AppMenuButton {
        objectName: "moreButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 4
        anchors.rightMargin: 4
        tooltip: "More"
        AppMenuItem {
          objectName: "forgetItem"
          label: "Forget this device"
          iconName: "logout"
          onTriggered: Dialogs.confirmDialog(screen, {
              title: "Forget this device?",
              text: screen.ctl ? screen.ctl.forgetText : "",
              confirmLabel: "Forget",
              destructive: true
            }, (yes) => { if (yes && screen.ctl) screen.ctl.forgetDevice() })
        }
      }
      OnboardingColumn {
        id: column
        anchors.fill: parent
        maxWidth: 392
        Item {
          width: parent.width
          height: column.height >= 320 ? header.height : 8
          Column {
            id: header
            visible: column.height >= 320
            width: parent.width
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
            Item { width: 1; height: 24 }
          }
        }
        Rectangle {
          objectName: "bucketNotice"
          visible: screen.ctl ? screen.ctl.notice !== "" : false
          width: parent.width
          height: visible ? notice.height + 24 : 0
          radius: 12
          color: Theme.errorContainer
          Column {
            id: notice
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 6
            Text {
              textFormat: Text.PlainText
              width: parent.width
              wrapMode: Text.Wrap
              text: screen.ctl ? screen.ctl.noticeTitle : ""
              font: Theme.titleSmall
              color: Theme.onErrorContainer
            }
            Text {
              textFormat: Text.PlainText
              width: parent.width
              wrapMode: Text.Wrap
              text: screen.ctl ? screen.ctl.noticeText : ""
              font: Theme.bodyMedium
              color: Theme.onErrorContainer
            }
            AppButton {
              objectName: "noticeAction"
              visible: text !== ""
              anchors.right: parent.right
              text: screen.ctl ? screen.ctl.noticeAction : ""
              enabled: !screen.busy
              onClicked: screen.ctl.noticeActionPressed()
            }
          }
        }
        Item { width: 1; height: 16; visible: screen.ctl ? screen.ctl.notice !== "" : false }
        SecretInput { width: parent.width; centred: true }
        Item { width: 1; height: 16 }
        BusyButton {
          objectName: "mainButton"
          width: parent.width
          text: screen.ctl ? screen.ctl.mainLabel : "Unlock"
          busy: screen.busy
          enabled: !screen.busy
          onClicked: screen.submit()
        }
        Item { width: 1; height: 8; visible: deviceButton.visible }
        AppButton {
          id: deviceButton
          objectName: "deviceButton"
          width: parent.width
          visible: screen.ctl ? screen.ctl.deviceButtonShown : false
          variant: "outlined"
          text: "Unlock with this Mac"
          enabled: !screen.busy
          onClicked: screen.ctl.unlockWithDevice()
        }
        Item { width: 1; height: 8 }
        AppButton {
          objectName: "toggleButton"
          anchors.horizontalCenter: parent.horizontalCenter
          text: screen.ctl ? screen.ctl.toggleLabel : ""
          enabled: !screen.busy
          onClicked: screen.ctl.toggleSecret()
        }
        Reveal {
          width: parent.width
          shown: screen.ctl ? screen.ctl.workWaiting : false
          Text {
            textFormat: Text.PlainText
            width: parent.width
            topPadding: 8
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Uploads and folder scans go on after you unlock."
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
          }
        }
      }
    }
  }
}
