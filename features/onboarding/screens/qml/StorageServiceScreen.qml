import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// "/onboarding/storage/webdav/<service>": a WebDAV service's home, checked before the draft takes it.
FocusScope {
  id: screen
  focus: true
  property QtObject model: null
  property bool canGoBack: false
  property var routePage: null
  signal back()
  objectName: "webDavHomeScreen"
  readonly property string service: routePage && routePage.args ? String(routePage.args.service) : ""
  readonly property QtObject ctl: model && service !== "" ? model.webDavHome(screen, service) : null
  readonly property bool busy: ctl ? ctl.busy : false
  readonly property int rev: ctl ? ctl.revision : 0

  function leave() { if (!ctl || ctl.canLeave()) screen.back() }
  function submit() { if (ctl && !ctl.busy) ctl.submit() }

  OnboardingScaffold {
    anchors.fill: parent
    title: screen.ctl ? screen.ctl.title : ""
    onBackPressed: screen.leave()

    Repeater {
      model: screen.ctl && screen.ctl.guided ? screen.ctl.fields : []
      delegate: Column {
        id: slot
        required property var modelData
        width: parent ? parent.width : 0
        spacing: 0
        AppChoiceRow {
          visible: slot.modelData.choice
          objectName: "dav_" + slot.modelData.key
          width: parent.width
          title: slot.modelData.label
          enabled: !screen.busy
          choices: slot.modelData.choices.map((c) => c.value)
          labelOf: (value) => {
            const found = slot.modelData.choices.find((c) => c.value === value)
            return found ? found.label : ""
          }
          current: screen.rev >= 0 && screen.ctl ? screen.ctl.fieldValue(slot.modelData.key) : ""
          changed: (value) => { if (screen.ctl) screen.ctl.setField(slot.modelData.key, value) }
        }
        LabelledField {
          visible: !slot.modelData.choice
          objectName: "dav_" + slot.modelData.key
          width: parent.width
          label: slot.modelData.label
          hint: slot.modelData.hint
          enabled: !screen.busy
          text: screen.rev >= 0 && screen.ctl ? screen.ctl.fieldValue(slot.modelData.key) : ""
          errorText: screen.rev >= 0 && screen.ctl ? screen.ctl.problemOf(slot.modelData.key) : ""
          note: slot.modelData.key === "folder" && screen.ctl ? screen.ctl.addressNote : ""
          onEdited: (text) => { if (screen.ctl) screen.ctl.setField(slot.modelData.key, text) }
          onSubmitted: screen.submit()
        }
        Item { width: 1; height: 12 }
      }
    }

    LabelledField {
      visible: screen.ctl !== null && !screen.ctl.guided
      objectName: "address"
      width: parent.width
      label: "Address of a folder"
      hint: "https://cloud.example.com/remote.php/dav/files/me/Ombrel"
      note: "An empty folder, used for nothing else."
      enabled: !screen.busy
      text: screen.ctl ? screen.ctl.address : ""
      errorText: screen.rev >= 0 && screen.ctl ? screen.ctl.problemOf("address") : ""
      field.inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
      onEdited: (text) => { if (screen.ctl) screen.ctl.address = text }
      onSubmitted: screen.submit()
    }
    Item { width: 1; height: 12; visible: screen.ctl !== null && !screen.ctl.guided }
    LabelledField {
      visible: screen.ctl !== null && screen.ctl.showsUser
      objectName: "user"
      width: parent.width
      label: screen.ctl ? screen.ctl.userLabel : ""
      enabled: !screen.busy
      text: screen.ctl ? screen.ctl.user : ""
      errorText: screen.rev >= 0 && screen.ctl ? screen.ctl.problemOf("user") : ""
      onEdited: (text) => { if (screen.ctl) screen.ctl.user = text }
      onSubmitted: screen.submit()
    }
    Item { width: 1; height: 12; visible: screen.ctl !== null && screen.ctl.showsUser }
    SecretField {
      objectName: "password"
      width: parent.width
      label: screen.ctl ? screen.ctl.passwordLabel : ""
      enabled: !screen.busy
      shown: screen.ctl ? screen.ctl.showPassword : false
      text: screen.ctl ? screen.ctl.password : ""
      errorText: screen.rev >= 0 && screen.ctl ? screen.ctl.problemOf("password") : ""
      field.onTextEdited: if (screen.ctl) screen.ctl.password = field.text
      onToggled: if (screen.ctl) screen.ctl.showPassword = !screen.ctl.showPassword
      onSubmitted: screen.submit()
    }
    Item { width: 1; height: 12 }
    Text {
      visible: text !== ""
      width: parent.width
      text: screen.ctl ? screen.ctl.sizeNote : ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    Item { width: 1; height: 8 }
    AppButton {
      visible: screen.ctl !== null && screen.ctl.guided
      objectName: "enterAddressButton"
      variant: "text"
      text: "Enter the address myself"
      enabled: !screen.busy
      onClicked: if (screen.ctl) screen.ctl.enterAddressMyself()
    }
    Item { width: 1; height: 8 }
    AppButton {
      objectName: "continueButton"
      width: parent.width
      variant: "filled"
      text: "Continue"
      enabled: !screen.busy
      onClicked: screen.submit()
    }
    Item { width: 1; height: 12 }
    Row {
      width: parent.width
      spacing: 8
      AppSpinner {
        visible: screen.busy
        shown: screen.busy
      }
      Text {
        objectName: "statusText"
        width: parent.width - (screen.busy ? 28 : 0)
        text: screen.ctl ? (screen.ctl.busy ? screen.ctl.busyText : screen.ctl.errorText) : ""
        font: Theme.bodyMedium
        color: screen.ctl && !screen.ctl.busy ? Theme.error : Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
    }
  }
}
