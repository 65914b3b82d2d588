import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// "/onboarding/recovery": the 24 words once, then three of them typed back before the library opens.
FocusScope {
  id: screen
  // The page's loader hands its focus on only to an item that asks for it.
  focus: true
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "recoveryScreen"
  readonly property QtObject ctl: model ? model.recovery(screen) : null
  readonly property bool checking: ctl ? ctl.checking : false

  Component.onCompleted: Qt.callLater(() => { if (screen.ctl) screen.ctl.opened() })
  // The back action never leaves: from the check it returns to the words.
  BackStep {
    active: true
    onBack: if (screen.ctl) screen.ctl.back()
  }

  RecentsProtected {
    anchors.fill: parent
    FadeSwitcher {
      anchors.fill: parent
      duration: Theme.fadeMs
      component: !screen.ctl || !screen.ctl.hasPhrase ? emptyView : screen.checking ? checkView : wordsView
      key: component
    }
  }

  Component {
    id: emptyView
    Rectangle { anchors.fill: parent; color: Theme.surface }
  }

  Component {
    id: wordsView
    OnboardingScaffold {
      anchors.fill: parent
      title: "Recovery phrase"
      maxWidth: 640
      showBack: false
      Text {
        textFormat: Text.PlainText
        width: parent.width
        wrapMode: Text.Wrap
        text: screen.ctl ? screen.ctl.intro : ""
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
      Item { width: 1; height: 16 }
      MnemonicGrid {
        objectName: "mnemonicGrid"
        width: parent.width
        words: screen.ctl ? screen.ctl.words : []
      }
      Item { width: 1; height: 8 }
      Item {
        width: parent.width
        height: copyButton.height
        CopyMnemonicButton {
          id: copyButton
          anchors.right: parent.right
          onClicked: if (screen.ctl) screen.ctl.copy()
        }
      }
      Item { width: 1; height: 16 }
      AppButton {
        objectName: "wroteItDownButton"
        width: parent.width
        variant: "filled"
        text: "I wrote it down"
        focus: true
        onClicked: if (screen.ctl) screen.ctl.startCheck()
      }
    }
  }

  Component {
    id: checkView
    OnboardingScaffold {
      id: check
      anchors.fill: parent
      title: "Check the recovery phrase"
      maxWidth: 480
      onBackPressed: if (screen.ctl) screen.ctl.showWords()
      readonly property var positions: screen.ctl ? screen.ctl.positions : []
      Text {
        textFormat: Text.PlainText
        width: parent.width
        wrapMode: Text.Wrap
        text: "Type these words from what you wrote down."
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
      Item { width: 1; height: 16 }
      Repeater {
        model: check.positions.length
        delegate: Column {
          width: parent.width
          spacing: 4
          bottomPadding: 12
          readonly property bool last: index === check.positions.length - 1
          Text {
            textFormat: Text.PlainText
            text: "Word #" + (check.positions[index] + 1)
            font: Theme.labelMedium
            color: screen.ctl && screen.ctl.mismatch ? Theme.error : Theme.onSurfaceVariant
          }
          AppTextField {
            objectName: "checkWord" + index
            width: parent.width
            focus: index === 0
            text: screen.ctl ? screen.ctl.typed[index] : ""
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            EnterKey.type: parent.last ? Qt.EnterKeyDone : Qt.EnterKeyNext
            Accessible.name: "Word #" + (check.positions[index] + 1)
            onTextEdited: if (screen.ctl) screen.ctl.setTyped(index, text)
            onAccepted: {
              if (parent.last) { if (screen.ctl) screen.ctl.confirm() }
              else nextItemInFocusChain().forceActiveFocus()
            }
            background: Rectangle {
              implicitWidth: 200
              implicitHeight: 40
              radius: 8
              color: "transparent"
              readonly property bool wrong: screen.ctl ? screen.ctl.mismatch : false
              border.width: parent.activeFocus || wrong ? 2 : 1
              border.color: wrong ? Theme.error : parent.activeFocus ? Theme.primary : Theme.outline
            }
          }
        }
      }
      Reveal {
        width: parent.width
        shown: screen.ctl ? screen.ctl.mismatch : false
        Text {
          textFormat: Text.PlainText
          objectName: "mismatchText"
          width: parent.width
          wrapMode: Text.Wrap
          bottomPadding: 12
          text: "One of these does not match. Check your note and try again."
          font: Theme.bodyMedium
          color: Theme.error
        }
      }
      Item { width: 1; height: 8 }
      AppButton {
        objectName: "confirmButton"
        width: parent.width
        variant: "filled"
        text: "Confirm"
        onClicked: if (screen.ctl) screen.ctl.confirm()
      }
      Item { width: 1; height: 8 }
      AppButton {
        objectName: "showWordsButton"
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Show the words again"
        onClicked: if (screen.ctl) screen.ctl.showWords()
      }
    }
  }
}
