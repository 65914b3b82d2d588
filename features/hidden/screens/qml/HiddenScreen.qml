import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// Hidden items: the grid while the gate is open, covered by the plain surface while the app is not in
// front; else the locked view.
FocusScope {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "hiddenScreen"
  focus: true
  readonly property bool open: model !== null && model.open

  Component.onCompleted: if (model) model.shown()

  Connections {
    target: screen.model
    function onPassphraseRequested(title, text, confirmLabel) {
      Dialogs.passphraseDialog(screen, {title: title, text: text, confirmLabel: confirmLabel,
                                        fieldName: "hiddenPassphraseField"},
                               (value) => { if (value !== undefined && screen.model) screen.model.submitPassphrase(value) })
    }
  }

  Rectangle {
    anchors.fill: parent
    color: Theme.surface
  }

  Loader {
    id: grid
    objectName: "hiddenGrid"
    anchors.fill: parent
    active: screen.open
    focus: true
    sourceComponent: RecentsProtected {
      Loader {
        width: grid.width
        height: grid.height
        focus: true
        readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("TimelineScreen") : ""
        Component.onCompleted: if (url !== "") setSource(url, {
            model: FeatureScreens.modelOf("TimelineScreen"),
            routePage: {screen: "TimelineScreen", args: {scope: "hidden"}, title: "Hidden"}
        })
        onLoaded: {
          item.canGoBack = Qt.binding(() => screen.canGoBack)
          item.back.connect(() => screen.back())
        }
      }
    }
  }

  // Nothing hidden shows while the app is not in front.
  Rectangle {
    objectName: "hiddenCover"
    anchors.fill: parent
    visible: screen.open && screen.model.covered
    color: Theme.surface
  }

  Item {
    objectName: "hiddenLocked"
    anchors.fill: parent
    visible: !screen.open
    Item {
      id: appBar
      anchors.left: parent.left
      anchors.right: parent.right
      height: 56
      RowLayout {
        anchors.fill: parent
        spacing: 0
        ToolButton {
          visible: screen.canGoBack
          Layout.leftMargin: 8
          implicitWidth: 40
          implicitHeight: 40
          display: AbstractButton.IconOnly
          Accessible.name: "Back"
          onClicked: screen.back()
          contentItem: Icon { name: "arrow_back"; size: 22 }
          background: ToolBackground { radius: 20 }
        }
        OneLineText {
          Layout.leftMargin: screen.canGoBack ? 8 : 24
          Layout.fillWidth: true
          text: "Hidden"
          font: Theme.titleLarge
          color: Theme.onSurface
        }
      }
    }
    EmptyState {
      anchors.top: appBar.bottom
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.bottom: parent.bottom
      iconName: "lock"
      title: "Hidden items are locked"
      text: screen.model ? screen.model.lockedText : ""
      action: actions
    }
    Item {
      id: actions
      implicitWidth: Math.max(buttons.implicitWidth, spinner.width)
      implicitHeight: Math.max(buttons.implicitHeight, 40)
      readonly property bool busy: screen.model !== null && screen.model.busy
      AppSpinner {
        id: spinner
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        shown: actions.busy
        opacity: actions.busy ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
      }
      Column {
        id: buttons
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        spacing: 8
        opacity: actions.busy ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
        readonly property bool device: screen.model !== null && screen.model.offerDeviceAuth
        AppButton {
          objectName: "hiddenUnlock"
          anchors.horizontalCenter: parent.horizontalCenter
          visible: buttons.device
          variant: "filled"
          text: "Unlock"
          onClicked: screen.model.unlock()
        }
        AppButton {
          objectName: "hiddenUsePassphrase"
          anchors.horizontalCenter: parent.horizontalCenter
          visible: buttons.device
          text: "Use passphrase"
          onClicked: screen.model.usePassphrase()
        }
        AppButton {
          objectName: "hiddenEnterPassphrase"
          anchors.horizontalCenter: parent.horizontalCenter
          visible: !buttons.device
          variant: "filled"
          text: "Enter passphrase"
          onClicked: screen.model.usePassphrase()
        }
      }
    }
  }
}
