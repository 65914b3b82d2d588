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
  // Enter walks a guide's fields and continues from the last; the plain form continues at once.
  function advanceFrom(field) {
    if (ctl && ctl.guided) guideView.advance(field, submit)
    else submit()
  }

  OnboardingScaffold {
    anchors.fill: parent
    title: screen.ctl ? screen.ctl.title : ""
    onBackPressed: screen.leave()

    Text {
      textFormat: Text.PlainText
      visible: text !== ""
      width: parent.width
      bottomPadding: 16
      text: screen.ctl && screen.ctl.guided ? screen.ctl.joinIntro : ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    GuideView {
      id: guideView
      visible: screen.ctl !== null && screen.ctl.guided
      width: parent.width
      steps: screen.ctl && screen.ctl.guided ? screen.ctl.guideSteps : []
      linkTitle: screen.ctl ? screen.ctl.linkTitle : ""
      blockFor: (kind, key) => kind === "user" ? (screen.ctl.showsUser ? userBlock : null)
                             : kind === "password" ? passwordBlock : kind === "field" ? fieldBlock : null
      onOpenPage: screen.ctl.openGuidePage()
    }
    Item { width: 1; height: 12; visible: screen.ctl !== null && screen.ctl.guided }

    LabelledField {
      visible: screen.ctl !== null && !screen.ctl.guided
      objectName: "address"
      width: parent.width
      label: "Address of a folder"
      field.focus: true
      hint: "https://cloud.example.com/remote.php/dav/files/me/Ombrel"
      note: screen.ctl ? screen.ctl.folderNote : ""
      enabled: !screen.busy
      text: screen.ctl ? screen.ctl.address : ""
      errorText: screen.rev >= 0 && screen.ctl ? screen.ctl.problemOf("address") : ""
      field.inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
      onEdited: (text) => { if (screen.ctl) screen.ctl.address = text }
      onSubmitted: screen.advanceFrom(field)
    }
    Item { width: 1; height: 12; visible: screen.ctl !== null && !screen.ctl.guided }
    Loader {
      visible: screen.ctl !== null && !screen.ctl.guided
      active: visible
      width: parent.width
      sourceComponent: userBlock
    }
    Item { width: 1; height: 12; visible: screen.ctl !== null && !screen.ctl.guided }
    Loader {
      visible: screen.ctl !== null && !screen.ctl.guided
      active: visible
      width: parent.width
      sourceComponent: passwordBlock
    }
    Item { width: 1; height: 12; visible: screen.ctl !== null && !screen.ctl.guided }

    Text {
      textFormat: Text.PlainText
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
        textFormat: Text.PlainText
        objectName: "statusText"
        width: parent.width - (screen.busy ? 28 : 0)
        text: screen.ctl ? (screen.ctl.busy ? screen.ctl.busyText : screen.ctl.errorText) : ""
        font: Theme.bodyMedium
        color: screen.ctl && !screen.ctl.busy ? Theme.error : Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
    }
  }

  // Each input once, for the guide's steps or the plain form.
  Component {
    id: userBlock
    LabelledField {
      objectName: "user"
      label: screen.ctl ? screen.ctl.userLabel : ""
      enabled: !screen.busy
      text: screen.ctl ? screen.ctl.user : ""
      errorText: screen.rev >= 0 && screen.ctl ? screen.ctl.problemOf("user") : ""
      onEdited: (text) => { if (screen.ctl) screen.ctl.user = text }
      onSubmitted: screen.advanceFrom(field)
    }
  }
  Component {
    id: passwordBlock
    SecretField {
      objectName: "password"
      label: screen.ctl ? screen.ctl.passwordLabel : ""
      enabled: !screen.busy
      shown: screen.ctl ? screen.ctl.showPassword : false
      text: screen.ctl ? screen.ctl.password : ""
      errorText: screen.rev >= 0 && screen.ctl ? screen.ctl.problemOf("password") : ""
      field.onTextEdited: if (screen.ctl) screen.ctl.password = field.text
      onToggled: if (screen.ctl) screen.ctl.showPassword = !screen.ctl.showPassword
      onSubmitted: screen.advanceFrom(field)
    }
  }
  Component {
    id: fieldBlock
    Column {
      id: slot
      readonly property string key: slot.parent ? slot.parent.inputKey : ""
      readonly property var info: screen.ctl && key !== "" ? screen.ctl.field(key) : ({})
      AppChoiceRow {
        visible: slot.info.choice === true
        objectName: "dav_" + slot.key
        width: parent.width
        title: slot.info.label || ""
        enabled: !screen.busy
        choices: slot.info.choices ? slot.info.choices.map((c) => c.value) : []
        labelOf: (value) => {
          const found = slot.info.choices ? slot.info.choices.find((c) => c.value === value) : null
          return found ? found.label : ""
        }
        current: screen.rev >= 0 && screen.ctl ? screen.ctl.fieldValue(slot.key) : ""
        changed: (value) => { if (screen.ctl) screen.ctl.setField(slot.key, value) }
      }
      LabelledField {
        visible: slot.info.choice !== true
        objectName: "dav_" + slot.key
        width: parent.width
        label: slot.info.label || ""
        hint: slot.info.hint || ""
        enabled: !screen.busy
        text: screen.rev >= 0 && screen.ctl ? screen.ctl.fieldValue(slot.key) : ""
        errorText: screen.rev >= 0 && screen.ctl ? screen.ctl.problemOf(slot.key) : ""
        note: slot.key === "folder" && screen.ctl ? screen.ctl.addressNote : ""
        onEdited: (text) => { if (screen.ctl) screen.ctl.setField(slot.key, text) }
        onSubmitted: screen.advanceFrom(field)
      }
    }
  }
}
