import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The bucket check's section of the activity page: what the last check found, what runs now, and the
// two actions.
ColumnLayout {
  id: health
  property QtObject model: null
  property real pagePadding: 16
  readonly property bool busy: model !== null && model.busy
  objectName: "healthDetails"
  visible: model !== null && model.shown
  spacing: 0

  SectionHeader {
    Layout.fillWidth: true
    inset: health.pagePadding
    title: health.model ? health.model.title : ""
  }
  Text {
    id: statusLine
    textFormat: Text.PlainText
    objectName: "healthStatus"
    Layout.leftMargin: health.pagePadding
    Layout.rightMargin: health.pagePadding
    Layout.fillWidth: true
    text: health.model ? health.model.status : ""
    font: Theme.bodyLarge
    color: Theme.onSurface
    wrapMode: Text.Wrap
    Behavior on text {
      SequentialAnimation {
        NumberAnimation { target: statusLine; property: "opacity"; to: 0; duration: Theme.motion(90) }
        PropertyAction {}
        NumberAnimation { target: statusLine; property: "opacity"; to: 1; duration: Theme.motion(90) }
      }
    }
  }
  ColumnLayout {
    Layout.leftMargin: health.pagePadding
    Layout.rightMargin: health.pagePadding
    Layout.topMargin: 8
    Layout.fillWidth: true
    visible: health.busy
    spacing: 6
    Text {
      textFormat: Text.PlainText
      objectName: "healthStep"
      Layout.fillWidth: true
      text: health.model ? health.model.stepLabel : ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
    AppProgress {
      Layout.fillWidth: true
      value: health.model ? health.model.progress : -1
    }
  }
  Text {
    textFormat: Text.PlainText
    Layout.leftMargin: health.pagePadding
    Layout.rightMargin: health.pagePadding
    Layout.topMargin: 6
    Layout.fillWidth: true
    visible: text !== ""
    text: health.model ? health.model.explanation : ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  Text {
    textFormat: Text.PlainText
    objectName: "healthSampled"
    Layout.leftMargin: health.pagePadding
    Layout.rightMargin: health.pagePadding
    Layout.topMargin: 6
    Layout.fillWidth: true
    visible: text !== ""
    text: health.model ? health.model.sampled : ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  Rectangle {
    objectName: "healthFindings"
    Layout.leftMargin: health.pagePadding
    Layout.rightMargin: health.pagePadding
    Layout.topMargin: 12
    Layout.fillWidth: true
    visible: health.model !== null && health.model.findings.length > 0
    implicitHeight: findingsRow.implicitHeight + 24
    radius: 12
    color: Theme.errorContainer
    RowLayout {
      id: findingsRow
      x: 12
      y: 12
      width: parent.width - 24
      spacing: 12
      Icon {
        Layout.alignment: Qt.AlignTop
        name: "report"
        size: 20
        color: Theme.onErrorContainer
      }
      ColumnLayout {
        Layout.fillWidth: true
        spacing: 8
        Repeater {
          model: health.model ? health.model.findings : []
          delegate: TextEdit {
            required property string modelData
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font: Theme.bodyMedium
            color: Theme.onErrorContainer
            selectionColor: Theme.selectionTint
            text: modelData
          }
        }
        TextEdit {
          Layout.fillWidth: true
          Layout.topMargin: 4
          visible: text !== ""
          readOnly: true
          selectByMouse: true
          textFormat: TextEdit.PlainText
          wrapMode: TextEdit.Wrap
          font: Theme.bodySmall
          color: Theme.onErrorContainer
          selectionColor: Theme.selectionTint
          text: health.model ? health.model.writeBackHint : ""
        }
      }
    }
  }
  Text {
    textFormat: Text.PlainText
    Layout.leftMargin: health.pagePadding
    Layout.rightMargin: health.pagePadding
    Layout.topMargin: 8
    Layout.fillWidth: true
    visible: text !== ""
    text: health.model ? health.model.note : ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  Text {
    textFormat: Text.PlainText
    objectName: "healthProblem"
    Layout.leftMargin: health.pagePadding
    Layout.rightMargin: health.pagePadding
    Layout.topMargin: 8
    Layout.fillWidth: true
    visible: text !== ""
    text: health.model ? health.model.problem : ""
    font: Theme.bodyMedium
    color: Theme.error
    wrapMode: Text.Wrap
  }
  Text {
    textFormat: Text.PlainText
    Layout.leftMargin: health.pagePadding
    Layout.rightMargin: health.pagePadding
    Layout.topMargin: 8
    Layout.fillWidth: true
    visible: text !== ""
    text: health.model ? health.model.writtenBack : ""
    font: Theme.bodySmall
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  Flow {
    Layout.leftMargin: health.pagePadding
    Layout.rightMargin: health.pagePadding
    Layout.topMargin: 12
    Layout.fillWidth: true
    spacing: 8
    AppButton {
      objectName: "healthCheckNow"
      text: "Check now"
      variant: "outlined"
      enabled: !health.busy
      onClicked: health.model.recheck()
    }
    AppButton {
      objectName: "healthWriteBack"
      text: "Write back from this device"
      variant: health.model !== null && health.model.writeBackHelps ? "filled" : "text"
      enabled: !health.busy
      onClicked: Dialogs.confirmDialog(health, {
        title: health.model.confirmTitle,
        text: health.model.confirmText,
        confirmLabel: "Write back"
      }, (yes) => { if (yes) health.model.writeBack() })
    }
  }
}
