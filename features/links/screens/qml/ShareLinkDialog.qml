import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Links

// The share-link dialog: the form, the bucket check and its policy, the copies, the finished address.
// Its state is `model` (ShareLinkModel); each stage is one body, cross-faded.
AppDialog {
  id: dialog
  property var model
  readonly property string stage: model ? model.stage : "options"
  title: model ? model.dialogTitle : ""
  dismissible: false
  minWidth: 508
  maxWidth: 508

  component Note: Text {
    Layout.fillWidth: true
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
  }
  component SwitchRow: RowLayout {
    id: row
    property alias text: label.text
    property alias note: noteText.text
    property alias checked: toggle.checked
    property alias toggleEnabled: toggle.enabled
    property string switchName: ""
    signal toggled(bool on)
    Layout.fillWidth: true
    spacing: 12
    ColumnLayout {
      Layout.fillWidth: true
      spacing: 2
      Text { id: label; Layout.fillWidth: true; font: Theme.bodyLarge; color: Theme.onSurface; wrapMode: Text.Wrap }
      Note { id: noteText; visible: text !== ""; font: Theme.bodySmall }
    }
    AppSwitch {
      id: toggle
      objectName: row.switchName
      Layout.alignment: Qt.AlignTop
      onToggled: row.toggled(checked)
    }
  }

  FadeSwitcher {
    id: body
    Layout.preferredWidth: 460
    key: dialog.stage
    component: Component {
      Loader {
        width: 460
        property string frozen: ""
        Component.onCompleted: frozen = dialog.stage
        sourceComponent: frozen === "options" ? optionsBody
                       : frozen === "checking" || frozen === "copying" ? workingBody
                       : frozen === "policy" ? policyBody
                       : frozen === "refused" || frozen === "pending" ? problemBody
                       : frozen === "done" ? doneBody
                       : frozen === "failed" ? failedBody : null
      }
    }
  }

  Component {
    id: optionsBody
    ColumnLayout {
      width: 460
      spacing: 12
      AppTextField {
        objectName: "titleField"
        Layout.fillWidth: true
        placeholderText: "Title"
        text: dialog.model.title
        inputMethodHints: Qt.ImhNoPredictiveText
        onTextEdited: dialog.model.title = text
      }
      Text {
        objectName: "summaryLine"
        Layout.fillWidth: true
        text: dialog.model.summaryLine
        font: Theme.titleSmall
        color: Theme.onSurface
        wrapMode: Text.Wrap
        Behavior on text { enabled: false }
      }
      Note { text: dialog.model.hiddenLine; visible: text !== "" }
      SwitchRow {
        visible: dialog.model.showSubAlbums
        switchName: "subAlbumsSwitch"
        text: "Include sub-albums"
        note: dialog.model.subAlbumsNote
        checked: dialog.model.includeSubAlbums
        onToggled: (on) => dialog.model.includeSubAlbums = on
      }
      SwitchRow {
        switchName: "originalsSwitch"
        text: "Include originals"
        note: "Originals carry their EXIF, including location. Without them people get previews of 1600 px, and videos show only a still."
        checked: dialog.model.includeOriginals
        onToggled: (on) => dialog.model.includeOriginals = on
      }
      Note { text: dialog.model.originalsNotes; visible: text !== "" }
      SwitchRow {
        switchName: "detailsSwitch"
        text: "Show details"
        note: "Date and time with the time zone, camera, lens and exposure, in an info panel next to each photo."
        checked: dialog.model.showDetails
        onToggled: (on) => dialog.model.showDetails = on
      }
      SwitchRow {
        visible: dialog.model.showDetails
        switchName: "placeSwitch"
        text: "Include the place"
        note: "The name of the nearest town, as the app names it. Never the coordinates."
        checked: dialog.model.includePlace
        onToggled: (on) => dialog.model.includePlace = on
      }
      SwitchRow {
        switchName: "addSwitch"
        text: "Friends can add photos"
        note: dialog.model.addNote
        checked: dialog.model.addShown
        toggleEnabled: dialog.model.canAdd
        onToggled: (on) => dialog.model.addShown = on
      }
      AppButton {
        objectName: "testBucketButton"
        visible: dialog.model.showTestBucket
        variant: "outlined"
        text: "Test this bucket"
        onClicked: dialog.model.askBucketTest()
      }
      SwitchRow {
        switchName: "passwordSwitch"
        text: "Require a password"
        checked: dialog.model.requirePassword
        onToggled: (on) => dialog.model.requirePassword = on
      }
      ColumnLayout {
        visible: dialog.model.requirePassword
        Layout.fillWidth: true
        spacing: 4
        RowLayout {
          Layout.fillWidth: true
          AppTextField {
            id: passwordField
            objectName: "passwordField"
            property bool revealed: false
            Layout.fillWidth: true
            placeholderText: "Password"
            echoMode: revealed ? TextInput.Normal : TextInput.Password
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
            text: dialog.model.password
            onTextEdited: dialog.model.password = text
          }
          AppButton {
            objectName: "revealButton"
            text: passwordField.revealed ? "Hide" : "Show"
            onClicked: passwordField.revealed = !passwordField.revealed
          }
        }
        Note {
          font: Theme.bodySmall
          maximumLineCount: 6
          text: "At least 8 characters. Anyone with the link can guess as often as they like, so make it a long one."
        }
      }
      RowLayout {
        Layout.fillWidth: true
        Text { text: "Expires"; font: Theme.bodyLarge; color: Theme.onSurface; Layout.fillWidth: true }
        ComboBox {
          id: expiry
          objectName: "expiryChoice"
          model: dialog.model.expiryLabels
          currentIndex: dialog.model.expiryIndex
          font: Theme.bodyMedium
          implicitWidth: 160
          background: Rectangle {
            implicitHeight: 40
            radius: 8
            color: "transparent"
            border.width: expiry.activeFocus ? 2 : 1
            border.color: expiry.activeFocus ? Theme.primary : Theme.outline
          }
          contentItem: Text {
            leftPadding: 12
            rightPadding: 32
            text: expiry.displayText
            font: Theme.bodyMedium
            color: Theme.onSurface
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
          }
          indicator: Icon {
            x: expiry.width - width - 8
            y: (expiry.height - height) / 2
            name: "arrow_drop_down"
            size: 20
            color: Theme.onSurfaceVariant
          }
          onActivated: (index) => { dialog.model.chooseExpiry(index); currentIndex = Qt.binding(() => dialog.model.expiryIndex) }
        }
      }
      Note { text: dialog.model.expiryNote; visible: text !== ""; font: Theme.bodySmall }
      Note { objectName: "estimateLine"; text: dialog.model.estimateLine; visible: text !== "" }
    }
  }

  Component {
    id: workingBody
    ColumnLayout {
      width: 460
      spacing: 12
      Note { objectName: "progressText"; text: dialog.model.progressText; color: Theme.onSurface }
      AppProgress { Layout.fillWidth: true; value: dialog.model.progressValue }
      Note {
        visible: dialog.stage === "copying"
        font: Theme.bodySmall
        text: "It goes on if you close this. The link is under Settings, Shared links, and opens once the copies are in."
      }
    }
  }

  Component {
    id: policyBody
    ColumnLayout {
      width: 460
      spacing: 12
      Note { text: "This provider ignores public flags on single objects. Links can work with a bucket policy that lets anyone read an object under links/ if they know its exact name. Nobody can list the bucket, and nothing outside links/ becomes readable." }
      LinkCodeBox { Layout.fillWidth: true; text: dialog.model.policyText }
    }
  }

  Component {
    id: problemBody
    ColumnLayout {
      width: 460
      spacing: 12
      TextEdit {
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        text: dialog.model.problemText
      }
      Note { text: dialog.model.providerSaid; visible: text !== "" }
      LinkCodeBox { Layout.fillWidth: true; visible: text !== ""; text: dialog.model.policyExample }
    }
  }

  Component {
    id: doneBody
    ColumnLayout {
      width: 460
      spacing: 12
      Repeater {
        model: dialog.model.doneLines
        Note { required property string modelData; required property int index; text: modelData; color: index === 0 ? Theme.onSurface : Theme.onSurfaceVariant }
      }
      LinkCodeBox { objectName: "addressBox"; Layout.fillWidth: true; text: dialog.model.address }
      LinkQrCode {
        objectName: "qrCode"
        visible: dialog.model.qrShown
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 240
        Layout.preferredHeight: 240
        text: dialog.model.address
      }
    }
  }

  Component {
    id: failedBody
    ColumnLayout {
      width: 460
      Note { objectName: "failedText"; text: dialog.model.failedText }
    }
  }

  actions: [
    AppButton {
      objectName: "cancelButton"
      visible: dialog.stage === "options" || dialog.stage === "policy"
      text: "Cancel"
      DialogRole.kind: visible ? DialogRole.Cancel : DialogRole.None
      onClicked: dialog.finish(undefined)
    },
    AppButton {
      objectName: "takeBackButton"
      visible: dialog.stage === "pending"
      text: "Take the policy back"
      onClicked: dialog.model.takeBack()
    },
    AppButton {
      objectName: "qrButton"
      visible: dialog.stage === "done"
      text: dialog.model && dialog.model.qrShown ? "Hide QR code" : "QR code"
      onClicked: dialog.model.toggleQr()
    },
    AppButton {
      objectName: "shareButton"
      visible: dialog.stage === "done"
      text: "Share"
      onClicked: dialog.model.shareLink()
    },
    AppButton {
      objectName: "closeButton"
      visible: dialog.stage === "copying" || dialog.stage === "refused" || dialog.stage === "pending"
               || dialog.stage === "failed" || dialog.stage === "done"
      text: dialog.stage === "done" ? "Done" : "Close"
      DialogRole.kind: visible ? DialogRole.Cancel : DialogRole.None
      onClicked: dialog.finish(undefined)
    },
    AppButton {
      objectName: "createButton"
      visible: dialog.stage === "options"
      variant: "filled"
      text: "Create link"
      enabled: dialog.model ? dialog.model.canCreate : false
      DialogRole.kind: visible ? DialogRole.Action : DialogRole.None
      onClicked: dialog.model.create()
    },
    AppButton {
      objectName: "applyButton"
      visible: dialog.stage === "policy"
      variant: "filled"
      text: "Apply this policy"
      DialogRole.kind: visible ? DialogRole.Action : DialogRole.None
      onClicked: dialog.model.applyPolicy()
    },
    AppButton {
      objectName: "copyButton"
      visible: dialog.stage === "done"
      variant: "filled"
      text: "Copy link"
      DialogRole.kind: visible ? DialogRole.Action : DialogRole.None
      onClicked: dialog.model.copyLink()
    }
  ]

  Connections {
    target: dialog.model
    function onCloseRequested() { dialog.finish(undefined) }
  }
}
