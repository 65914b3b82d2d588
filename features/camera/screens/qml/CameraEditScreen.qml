import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// Adding a camera (its kind first, then what joining it needs) or changing a known one.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  property var routePage: null
  signal back()
  readonly property string cameraId: routePage && routePage.args && routePage.args.id ? routePage.args.id : ""
  // A new form whenever the page's camera is known or changes.
  readonly property QtObject form: model ? model.editor(cameraId) : null
  readonly property bool showsKinds: form !== null && form.adding && !form.kindChosen
  readonly property bool ptpip: form !== null && form.kind === "ptpip"
  objectName: "cameraEditScreen"
  color: Theme.surface
  focus: true

  function goBack() {
    if (!form || form.back()) screen.back()
  }
  function confirmRemove() {
    Dialogs.confirmDialog(screen, {
      title: "Remove the " + form.title + "?",
      text: "Ombrel forgets its network and what it took from it. The photos stay in the library and on the camera.",
      confirmLabel: "Remove",
      destructive: true
    }, (yes) => { if (yes && screen.form) screen.form.remove() })
  }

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
        onClicked: screen.goBack()
        contentItem: Icon { name: "arrow_back"; size: 22 }
        background: ToolBackground { radius: 20 }
      }
      OneLineText {
        objectName: "editTitle"
        Layout.leftMargin: screen.canGoBack ? 8 : frame.side + 16
        Layout.fillWidth: true
        text: screen.form ? screen.form.title : ""
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  PageFrame {
    id: frame
    visible: screen.form !== null
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom

    Repeater {
      model: screen.showsKinds ? screen.form.kinds : []
      delegate: AppRow {
        required property var modelData
        required property int index
        objectName: "kindRow" + index
        Layout.fillWidth: true
        iconName: modelData.icon
        title: modelData.title
        subtitle: modelData.subtitle
        chevron: true
        tap: () => screen.form.chooseKind(index)
      }
    }

    ColumnLayout {
      objectName: "cameraForm"
      visible: screen.form !== null && !screen.showsKinds
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      spacing: 12

      Repeater {
        model: screen.form && !screen.showsKinds ? screen.form.steps : []
        delegate: Text {
          required property string modelData
          Layout.fillWidth: true
          wrapMode: Text.Wrap
          textFormat: Text.PlainText
          text: modelData
          font: Theme.bodyMedium
          color: Theme.onSurface
        }
      }
      AppButton {
        objectName: "scanCodeButton"
        visible: screen.form !== null && screen.form.scans
        enabled: screen.form !== null && !screen.form.scanning && !screen.form.saving
        Layout.topMargin: 8
        variant: "filled"
        text: "Scan the code"
        onClicked: screen.form.scan()
      }
      Text {
        visible: screen.form !== null && screen.form.scans
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: screen.form && screen.form.adding ? "Or type in the name and password" : "Or change them here"
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
      AppTextField {
        id: ssidField
        objectName: "ssidField"
        Layout.fillWidth: true
        Layout.topMargin: 8
        placeholderText: screen.ptpip ? "Network name, if it opens one"
            : screen.form && screen.form.kind === "om" ? "Network name (TG-7-P-…)" : "Network name"
        Accessible.name: screen.ptpip ? "Network name, if it opens one" : "Network name"
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        text: screen.form ? screen.form.ssid : ""
        onTextEdited: screen.form.ssid = text
        onAccepted: passwordField.forceActiveFocus()
      }
      AppTextField {
        id: passwordField
        objectName: "passwordField"
        property bool shown: false
        Layout.fillWidth: true
        placeholderText: "Password"
        Accessible.name: "Password"
        echoMode: shown ? TextInput.Normal : TextInput.Password
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        text: screen.form ? screen.form.password : ""
        onTextEdited: screen.form.password = text
        onAccepted: {
          if (screen.ptpip) addressField.forceActiveFocus()
          else if (screen.form.canSave) screen.form.save()
        }
        rightPadding: 44
        ToolButton {
          objectName: "showPasswordButton"
          anchors.right: parent.right
          anchors.verticalCenter: parent.verticalCenter
          implicitWidth: 36
          implicitHeight: 36
          display: AbstractButton.IconOnly
          Accessible.name: passwordField.shown ? "Hide" : "Show"
          ToolTip.visible: hovered
          ToolTip.text: passwordField.shown ? "Hide" : "Show"
          ToolTip.delay: Theme.tooltipDelayMs
          onClicked: passwordField.shown = !passwordField.shown
          contentItem: Icon { name: passwordField.shown ? "visibility_off" : "visibility"; size: 20 }
          background: ToolBackground { radius: 18 }
        }
      }
      Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: "Kept in this device's keychain, and only on this device."
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
      }
      RowLayout {
        visible: screen.ptpip
        Layout.fillWidth: true
        spacing: 12
        AppTextField {
          id: addressField
          objectName: "addressField"
          Layout.fillWidth: true
          Layout.preferredWidth: 3
          placeholderText: "Address on your Wi-Fi (192.168.1.20)"
          Accessible.name: "Address on your Wi-Fi"
          inputMethodHints: Qt.ImhUrlCharactersOnly
          text: screen.form ? screen.form.address : ""
          onTextEdited: screen.form.address = text
          onAccepted: portField.forceActiveFocus()
        }
        AppTextField {
          id: portField
          objectName: "portField"
          Layout.fillWidth: true
          Layout.preferredWidth: 2
          placeholderText: "Port (15740)"
          Accessible.name: "Port"
          inputMethodHints: Qt.ImhDigitsOnly
          text: screen.form ? screen.form.port : ""
          onTextEdited: screen.form.port = text
          onAccepted: if (screen.form.canSave) screen.form.save()
        }
      }
      Text {
        objectName: "portError"
        visible: screen.ptpip && screen.form.portInvalid
        Layout.fillWidth: true
        text: "Not a port"
        font: Theme.bodySmall
        color: Theme.error
      }
      Text {
        visible: screen.ptpip
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: "Leave the address empty when the camera opens its own network: it is found there by itself."
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
      }
    }
    AppRow {
      objectName: "switchOffRow"
      visible: screen.form !== null && !screen.form.adding && screen.form.kind === "om"
      Layout.fillWidth: true
      title: "Switch the camera off when done"
      subtitle: "This computer goes back to its own Wi-Fi right away"
      switchValue: screen.form ? screen.form.switchOff : false
      switchAction: (on) => { screen.form.switchOff = on }
    }
    AppRow {
      objectName: "deleteAfterBackupRow"
      visible: screen.form !== null && !screen.form.adding && screen.form.kind !== "ricoh"
      Layout.fillWidth: true
      title: "Delete from the camera once backed up"
      subtitle: screen.ptpip
          ? "At the next connection, photos that are uploaded and in the library leave the card, where the camera allows it"
          : "At the next connection, photos that are uploaded and in the library leave the card"
      subtitleLines: 3
      switchValue: screen.form ? screen.form.deleteAfterBackup : false
      switchAction: (on) => { screen.form.deleteAfterBackup = on }
    }
    AppButton {
      objectName: "saveButton"
      visible: screen.form !== null && !screen.showsKinds
      enabled: screen.form !== null && screen.form.canSave
      Layout.leftMargin: 16
      Layout.topMargin: 8
      variant: "filled"
      text: screen.form && screen.form.adding ? "Add" : "Save"
      onClicked: screen.form.save()
    }
    AppRow {
      objectName: "removeCameraRow"
      visible: screen.form !== null && !screen.form.adding
      Layout.fillWidth: true
      Layout.topMargin: 16
      iconName: "delete"
      title: "Remove this camera"
      destructive: true
      tap: () => screen.confirmRemove()
    }
  }
}
