import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The connect step of a listed service: its guide with the fields in the steps where their values show
// up. Return walks the fields in the guide's order and runs the check after the last one.
ColumnLayout {
  id: form
  property QtObject flow: null
  property var errors: ({})
  property bool showSecret: false
  signal secretToggled()
  readonly property bool busy: flow ? flow.busy !== "" : false
  spacing: 12

  // The field after `name`, or the check when there is none.
  function advance(name) {
    const next = flow ? flow.nextField(name) : ""
    const target = next !== "" ? findInput(form, next + "Input") : null
    if (target) target.forceActiveFocus()
    else if (flow && !busy) flow.primary()
  }
  function findInput(item, name) {
    for (let i = 0; i < item.children.length; ++i) {
      const child = item.children[i]
      if (child.objectName === name && child.visible) return child
      const found = findInput(child, name)
      if (found) return found
    }
    return null
  }

  GuideView {
    id: guide
    Layout.fillWidth: true
    steps: form.flow ? form.flow.guideSteps : []
    linkTitle: form.flow ? form.flow.guideLinkTitle : ""
    blockFor: (kind, key) => kind === "region" ? regionBlock : kind === "endpoint" ? endpointBlock
                             : kind === "bucket" ? bucketBlock : kind === "keys" ? keysBlock
                             : kind === "user" ? userBlock : kind === "password" ? passwordBlock
                             : kind === "field" ? fieldBlock : null
    onOpenPage: form.flow.openGuidePage()
  }
  Text {
    visible: text !== ""
    Layout.fillWidth: true
    textFormat: Text.PlainText
    text: form.flow ? form.flow.sizeLine : ""
    font: Theme.bodySmall
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  AppButton {
    objectName: "enterAddressMyself"
    visible: form.flow ? form.flow.kind === "webdav" : false
    variant: "text"
    enabled: !form.busy
    text: "Enter the address myself"
    onClicked: form.flow.enterAddressMyself()
  }

  Component {
    id: regionBlock
    RegionPicker {
      objectName: "regionPicker"
      regions: form.flow ? form.flow.regions : []
      chips: form.flow ? form.flow.regionChips : true
      selected: form.flow ? form.flow.selectedRegion : ""
      errorText: form.errors.region || ""
      onChosen: (id) => form.flow.chooseRegion(id)
    }
  }
  Component {
    id: endpointBlock
    FlowField {
      objectName: "endpoint"
      label: "Endpoint"
      placeholder: form.flow ? form.flow.endpointHint : ""
      text: form.flow ? form.flow.endpoint : ""
      problem: form.errors.endpoint || ""
      enabled: !form.busy
      input.inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
      submits: true
      onEdited: (value) => form.flow.endpoint = value
      onSubmitted: form.advance("endpoint")
    }
  }
  Component {
    id: bucketBlock
    FlowField {
      objectName: "bucket"
      label: "Bucket"
      placeholder: "ombrel-vexa-photos"
      text: form.flow ? form.flow.bucket : ""
      problem: form.errors.bucket || ""
      enabled: !form.busy
      submits: true
      onEdited: (value) => form.flow.bucket = value
      onSubmitted: form.advance("bucket")
    }
  }
  Component {
    id: keysBlock
    Column {
      spacing: 12
      FlowField {
        objectName: "accessKey"
        width: parent.width
        label: "Access key ID"
        text: form.flow ? form.flow.accessKey : ""
        problem: form.errors.accessKey || ""
        enabled: !form.busy
        submits: true
        onEdited: (value) => form.flow.accessKey = value
        onSubmitted: form.advance("accessKey")
      }
      SecretField {
        objectName: "secret"
        width: parent.width
        label: "Secret access key"
        text: form.flow ? form.flow.secret : ""
        shown: form.showSecret
        errorText: form.errors.secret || ""
        enabled: !form.busy
        submitsItself: true
        onToggled: form.secretToggled()
        field.onTextEdited: form.flow.secret = field.text
        onSubmitted: form.advance("secret")
      }
    }
  }
  Component {
    id: userBlock
    FlowField {
      objectName: "user"
      visible: form.flow ? form.flow.showsUser : false
      label: form.flow ? form.flow.userLabel : ""
      text: form.flow ? form.flow.user : ""
      problem: form.errors.user || ""
      enabled: !form.busy
      input.inputMethodHints: form.flow && form.flow.userLabel === "Email address"
                              ? Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase : Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
      submits: true
      onEdited: (value) => form.flow.user = value
      onSubmitted: form.advance("user")
    }
  }
  Component {
    id: passwordBlock
    SecretField {
      objectName: "secret"
      label: form.flow ? form.flow.passwordLabel : ""
      text: form.flow ? form.flow.secret : ""
      shown: form.showSecret
      errorText: form.errors.secret || ""
      enabled: !form.busy
      submitsItself: true
      onToggled: form.secretToggled()
      field.onTextEdited: form.flow.secret = field.text
      onSubmitted: form.advance("secret")
    }
  }
  Component {
    id: fieldBlock
    Item {
      id: slot
      readonly property string key: parent ? parent.inputKey : ""
      readonly property var info: {
        const list = form.flow ? form.flow.davFields : []
        for (const field of list) if (field.key === key) return field
        return null
      }
      implicitHeight: info === null ? 0 : info.choice ? choiceRow.implicitHeight : textField.implicitHeight
      visible: info !== null
      AppChoiceRow {
        id: choiceRow
        visible: slot.info !== null && slot.info.choice === true
        objectName: "dav." + slot.key
        width: parent.width
        title: slot.info ? slot.info.label : ""
        enabled: !form.busy
        choices: slot.info && slot.info.choices ? slot.info.choices.map((c) => c.value) : []
        labelOf: (value) => {
          const found = slot.info && slot.info.choices ? slot.info.choices.find((c) => c.value === value) : null
          return found ? found.label : ""
        }
        current: form.flow && form.flow.address !== undefined ? form.flow.davValue(slot.key) : ""
        changed: (value) => { if (!form.busy) form.flow.setDavField(slot.key, value) }
      }
      Text {
        visible: choiceRow.visible && (form.errors["dav." + slot.key] || "") !== ""
        anchors.top: choiceRow.bottom
        textFormat: Text.PlainText
        text: form.errors["dav." + slot.key] || ""
        font: Theme.bodySmall
        color: Theme.error
      }
      FlowField {
        id: textField
        visible: slot.info !== null && slot.info.choice !== true
        objectName: "dav." + slot.key
        width: parent.width
        label: slot.info ? slot.info.label : ""
        placeholder: slot.info ? slot.info.hint : ""
        // Bound through the address, which every field change rebuilds.
        text: form.flow && form.flow.address !== undefined ? form.flow.davValue(slot.key) : ""
        help: slot.key === "folder" && form.flow ? form.flow.folderHelp : ""
        problem: form.errors["dav." + slot.key] || ""
        enabled: !form.busy
        submits: true
        onEdited: (value) => form.flow.setDavField(slot.key, value)
        onSubmitted: form.advance("dav." + slot.key)
      }
    }
  }
}
