import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Links

// The bucket test: what the link bucket can do, the policy it needs, or what is wrong with it. Its state
// is `model` (BucketTestModel); each stage is one body, cross-faded.
AppDialog {
  id: dialog
  property var model
  readonly property string stage: model ? model.stage : "working"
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

  FadeSwitcher {
    Layout.preferredWidth: 460
    key: dialog.stage
    component: Component {
      Loader {
        width: 460
        property string frozen: ""
        Component.onCompleted: frozen = dialog.stage
        sourceComponent: frozen === "working" ? workingBody : frozen === "ready" ? readyBody : textBody
      }
    }
  }

  Component {
    id: workingBody
    ColumnLayout {
      width: 460
      spacing: 12
      Note { objectName: "workingText"; text: dialog.model.workingText; color: Theme.onSurface }
      AppProgress { Layout.fillWidth: true }
    }
  }

  Component {
    id: readyBody
    ColumnLayout {
      width: 460
      spacing: 8
      Repeater {
        model: dialog.model.readyLines
        TextEdit {
          required property string modelData
          objectName: "readyLine"
          Layout.fillWidth: true
          readOnly: true
          selectByMouse: true
          textFormat: TextEdit.PlainText
          wrapMode: TextEdit.Wrap
          font: Theme.bodyMedium
          color: Theme.onSurface
          text: modelData
        }
      }
    }
  }

  Component {
    id: textBody
    ColumnLayout {
      width: 460
      spacing: 12
      TextEdit {
        objectName: "bodyText"
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        text: dialog.model.bodyText
      }
      Note { text: dialog.model.providerSaid; visible: text !== "" }
      LinkCodeBox { Layout.fillWidth: true; visible: text !== ""; text: dialog.model.policyText }
    }
  }

  actions: [
    AppButton {
      objectName: "takeBackButton"
      visible: dialog.stage === "pending" || (dialog.stage === "policy" && dialog.model.statementThere)
      text: "Take the policy back"
      onClicked: dialog.model.takeBack()
    },
    AppButton {
      objectName: "closeButton"
      visible: dialog.stage !== "working"
      text: dialog.stage === "ready" ? "Done" : dialog.stage === "policy" ? "Cancel" : "Close"
      DialogRole.kind: visible ? DialogRole.Cancel : DialogRole.None
      onClicked: dialog.finish(undefined)
    },
    AppButton {
      objectName: "testAgainButton"
      readonly property bool main: dialog.stage === "pending" || dialog.stage === "failed"
                                   || (dialog.stage === "problem" && !dialog.model.offersPolicy)
      visible: main || dialog.stage === "problem"
      variant: main ? "filled" : "text"
      text: "Test again"
      DialogRole.kind: visible && main ? DialogRole.Action : DialogRole.None
      onClicked: dialog.model.run()
    },
    AppButton {
      objectName: "applyButton"
      visible: dialog.stage === "policy" || (dialog.stage === "problem" && dialog.model.offersPolicy)
      variant: "filled"
      text: "Apply this policy"
      DialogRole.kind: visible ? DialogRole.Action : DialogRole.None
      onClicked: dialog.stage === "policy" ? dialog.model.apply() : dialog.model.applyFromProblem()
    }
  ]

  Connections {
    target: dialog.model
    function onCloseRequested() { dialog.finish(undefined) }
  }
}
