import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The S3 form: in a provider's guide (its steps holding the fields, region and addressing folded away) or
// blank with quick fills; then Test connection with what the probe found, and Continue.
Column {
  id: form
  property QtObject ctl: null
  readonly property int rev: ctl ? ctl.revision : 0
  readonly property bool probing: ctl ? ctl.probing : false
  spacing: 0

  function submit() { if (ctl) ctl.submit() }
  // Enter in a guided field moves on through the guide; the blank form leaves Enter alone.
  function advanceFrom(field) { if (guided) guideView.advance(field, submit) }

  readonly property bool guided: ctl ? ctl.guided : false

  // The guided layout.
  Text {
    textFormat: Text.PlainText
    visible: form.guided && form.ctl.joining
    width: parent.width
    bottomPadding: 16
    text: form.ctl ? form.ctl.joinIntro : ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  GuideView {
    id: guideView
    visible: form.guided
    width: parent.width
    steps: form.guided ? form.ctl.guideSteps : []
    linkTitle: form.ctl ? form.ctl.linkTitle : ""
    blockFor: (kind, key) => kind === "region" ? regionBlock : kind === "endpoint" ? endpointBlock
                             : kind === "bucket" ? bucketBlock : kind === "keys" ? keysBlock : null
    onOpenPage: form.ctl.openGuidePage()
  }
  Column {
    visible: form.guided
    width: parent.width
    topPadding: 8
    AppButton {
      id: foldButton
      objectName: "addressingFold"
      property bool open: false
      variant: "text"
      leftPadding: 0
      rightPadding: 32
      text: "Region and addressing"
      onClicked: open = !open
      Icon {
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        name: foldButton.open ? "expand_less" : "expand_more"
        size: 20
        color: foldButton.foreground
      }
    }
    Column {
      id: folded
      width: parent.width
      clip: true
      height: foldButton.open ? implicitHeight : 0
      Behavior on height { NumberAnimation { duration: Theme.motion(200); easing.type: Easing.InOutCubic } }
      topPadding: 8
      bottomPadding: 8
      spacing: 12
      Loader {
        width: parent.width
        active: form.guided
        sourceComponent: regionFieldBlock
      }
      Loader {
        width: parent.width
        active: form.guided
        sourceComponent: pathStyleBlock
      }
    }
  }

  // The blank layout.
  Text {
    textFormat: Text.PlainText
    visible: !form.guided
    width: parent.width
    text: "Any S3-compatible bucket. The provider sees encrypted data, its sizes and when it changes."
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  Item { visible: !form.guided; width: 1; height: 16 }
  Flow {
    visible: !form.guided
    width: parent.width
    spacing: 8
    Repeater {
      model: form.ctl ? form.ctl.quickFills : []
      delegate: AppButton {
        required property var modelData
        objectName: "fill_" + modelData.value
        variant: "outlined"
        text: modelData.label
        onClicked: if (form.ctl) form.ctl.quickFill(modelData.value)
      }
    }
  }
  Column {
    visible: !form.guided && form.ctl !== null && form.ctl.hetznerLocation !== ""
    width: parent.width
    topPadding: 12
    spacing: 4
    RegionPicker {
      width: parent.width
      regions: form.ctl ? form.ctl.hetznerRegions : []
      chips: true
      selected: form.ctl ? form.ctl.hetznerLocation : ""
      onChosen: (id) => form.ctl.chooseHetznerLocation(id)
    }
    Text {
      textFormat: Text.PlainText
      width: parent.width
      text: "Pick the location you created the bucket in."
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
  }
  Item { visible: !form.guided; width: 1; height: 16 }
  Loader { visible: !form.guided; active: !form.guided; width: parent.width; sourceComponent: endpointBlock }
  Item { visible: !form.guided; width: 1; height: 12 }
  Row {
    visible: !form.guided
    width: parent.width
    spacing: 12
    Loader { active: !form.guided; width: (parent.width - 12) / 3; sourceComponent: regionFieldBlock }
    Loader { active: !form.guided; width: (parent.width - 12) * 2 / 3; sourceComponent: bucketBlock }
  }
  Item { visible: !form.guided; width: 1; height: 12 }
  Loader { visible: !form.guided; active: !form.guided; width: parent.width; sourceComponent: keysBlock }
  Item { visible: !form.guided; width: 1; height: 8 }
  Loader { visible: !form.guided; active: !form.guided; width: parent.width; sourceComponent: pathStyleBlock }

  // Each field once, for whichever layout places it.
  Component {
    id: endpointBlock
    Column {
      LabelledField {
        objectName: "endpoint"
        width: parent.width
        label: "Endpoint"
        hint: form.ctl ? form.ctl.endpointHint : ""
        text: form.ctl ? form.ctl.endpoint : ""
        errorText: form.rev >= 0 && form.ctl ? form.ctl.problemOf("endpoint") : ""
        field.inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        onEdited: (text) => { if (form.ctl) form.ctl.endpoint = text }
        onSubmitted: form.advanceFrom(field)
      }
      MendOffer {
        width: parent.width
        note: form.ctl ? form.ctl.endpointOfferNote : ""
        action: form.ctl ? form.ctl.endpointOfferAction : ""
        buttonName: "moveBucketButton"
        onTriggered: if (form.ctl) form.ctl.moveBucketFromEndpoint()
      }
    }
  }
  Component {
    id: regionBlock
    RegionPicker {
      regions: form.ctl ? form.ctl.regions : []
      chips: form.ctl ? form.ctl.regionChips : true
      selected: form.rev >= 0 && form.ctl ? form.ctl.selectedRegion : ""
      errorText: form.rev >= 0 && form.ctl ? form.ctl.problemOf("region") : ""
      onChosen: (id) => form.ctl.chooseRegion(id)
    }
  }
  Component {
    id: regionFieldBlock
    LabelledField {
      objectName: "region"
      label: "Region"
      text: form.ctl ? form.ctl.region : ""
      onEdited: (text) => { if (form.ctl) form.ctl.region = text }
    }
  }
  Component {
    id: bucketBlock
    LabelledField {
      objectName: "bucket"
      label: "Bucket"
      hint: form.ctl ? form.ctl.bucketHint : ""
      text: form.ctl ? form.ctl.bucket : ""
      errorText: form.rev >= 0 && form.ctl ? form.ctl.problemOf("bucket") : ""
      onEdited: (text) => { if (form.ctl) form.ctl.bucket = text }
      onSubmitted: form.advanceFrom(field)
      MendOffer {
        width: parent.width
        action: form.ctl ? form.ctl.bucketOfferAction : ""
        buttonName: "keepBucketButton"
        onTriggered: if (form.ctl) form.ctl.keepOnlyBucket()
      }
    }
  }
  Component {
    id: keysBlock
    Column {
      spacing: 12
      LabelledField {
        objectName: "accessKey"
        width: parent.width
        label: "Access key ID"
        text: form.ctl ? form.ctl.accessKey : ""
        errorText: form.rev >= 0 && form.ctl ? form.ctl.problemOf("accessKey") : ""
        onEdited: (text) => { if (form.ctl) form.ctl.accessKey = text }
        onSubmitted: form.advanceFrom(field)
      }
      SecretField {
        objectName: "secretKey"
        width: parent.width
        label: "Secret access key"
        shown: form.ctl ? form.ctl.showSecret : false
        text: form.ctl ? form.ctl.secretKey : ""
        errorText: form.rev >= 0 && form.ctl ? form.ctl.problemOf("secretKey") : ""
        field.onTextEdited: if (form.ctl) form.ctl.secretKey = field.text
        onToggled: if (form.ctl) form.ctl.showSecret = !form.ctl.showSecret
        onSubmitted: form.advanceFrom(field)
      }
    }
  }
  Component {
    id: pathStyleBlock
    Item {
      width: parent ? parent.width : 0
      height: Math.max(pathText.implicitHeight, pathSwitch.implicitHeight)
      Column {
        id: pathText
        anchors.left: parent.left
        anchors.right: pathSwitch.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        Text {
          textFormat: Text.PlainText
          width: parent.width
          text: "Path-style addressing"
          font: Theme.bodyLarge
          color: Theme.onSurface
        }
        Text {
          textFormat: Text.PlainText
          width: parent.width
          text: "On for MinIO and R2, off for Hetzner and AWS."
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
          wrapMode: Text.Wrap
        }
      }
      AppSwitch {
        id: pathSwitch
        objectName: "pathStyle"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: form.ctl ? form.ctl.pathStyle : true
        onToggled: if (form.ctl) form.ctl.pathStyle = checked
      }
    }
  }
  Item { width: 1; height: 8 }
  Item {
    width: parent.width
    height: continueButton.implicitHeight
    AppButton {
      objectName: "testButton"
      anchors.left: parent.left
      variant: "outlined"
      text: "Test connection"
      enabled: !form.probing
      onClicked: if (form.ctl) form.ctl.testConnection()
    }
    AppSpinner {
      anchors.verticalCenter: parent.verticalCenter
      x: 180
      visible: form.probing
      shown: form.probing
    }
    AppButton {
      id: continueButton
      objectName: "continueButton"
      anchors.right: parent.right
      variant: "filled"
      text: "Continue"
      onClicked: form.submit()
    }
  }
  Item { width: 1; height: 16 }
  Text {
    textFormat: Text.PlainText
    objectName: "errorText"
    visible: text !== ""
    width: parent.width
    text: form.ctl ? form.ctl.errorText : ""
    font: Theme.bodyMedium
    color: Theme.error
    wrapMode: Text.Wrap
  }
  Rectangle {
    objectName: "probeCard"
    visible: form.ctl !== null && form.ctl.probed && form.ctl.errorText === ""
    width: parent.width
    height: probeColumn.implicitHeight + 24
    radius: 12
    color: Theme.surfaceContainer
    Column {
      id: probeColumn
      x: 12
      y: 12
      width: parent.width - 24
      spacing: 2
      Text {
        textFormat: Text.PlainText
        visible: text !== ""
        width: parent.width
        bottomPadding: 6
        text: form.ctl ? form.ctl.probeTitle : ""
        font: Theme.titleMedium
        color: Theme.onSurface
        wrapMode: Text.Wrap
      }
      Repeater {
        model: form.ctl ? form.ctl.probeRows : []
        delegate: Row {
          required property var modelData
          width: probeColumn.width
          spacing: 8
          Icon {
            name: modelData.on ? "check_circle" : "cancel"
            size: 18
            color: modelData.on ? Theme.primary : modelData.optional ? Theme.onSurfaceVariant : Theme.error
          }
          Text {
            textFormat: Text.PlainText
            text: modelData.label
            font: Theme.bodyMedium
            color: Theme.onSurface
          }
          Text {
            textFormat: Text.PlainText
            visible: modelData.optional && !modelData.on
            text: "optional"
            font: Theme.labelSmall
            color: Theme.onSurfaceVariant
          }
        }
      }
      Text {
        textFormat: Text.PlainText
        visible: text !== ""
        width: parent.width
        topPadding: 6
        text: form.ctl ? form.ctl.probeNote : ""
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
    }
  }
}
