import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The restore page: the setup form while the library keeps no restore job, the job view while it keeps
// one, cross-faded.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "restoreScreen"
  color: Theme.surface
  focus: true
  readonly property bool hasJob: model !== null && model.hasJob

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
        objectName: "restoreTitle"
        Layout.leftMargin: screen.canGoBack ? 8 : formFrame.side + (Theme.compact ? 24 : 16)
        Layout.fillWidth: true
        text: "Restore"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  // The setup form.
  PageFrame {
    id: formFrame
    objectName: "restoreForm"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    opacity: screen.hasJob ? 0 : 1
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }

    SectionHeader { Layout.fillWidth: true; topGap: 8; title: "What" }
    Row {
      id: segments
      objectName: "restoreScope"
      Layout.fillWidth: true
      Layout.leftMargin: Theme.compact ? 24 : 16
      Layout.rightMargin: Theme.compact ? 24 : 16
      readonly property var labels: ["Whole library", "Album", "Files"]
      Repeater {
        model: segments.labels
        delegate: AbstractButton {
          required property int index
          required property string modelData
          objectName: "scope " + modelData
          width: segments.width / 3
          height: 40
          checked: screen.model !== null && screen.model.scope === index
          Accessible.name: modelData
          onClicked: screen.model.setScope(index)
          contentItem: Text {
            textFormat: Text.PlainText
            text: parent.modelData
            font: Theme.labelLarge
            color: parent.checked ? Theme.surface : Theme.onSurface
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
          }
          background: Rectangle {
            color: parent.checked ? Theme.onSurface : parent.hovered ? Theme.hoverTint : "transparent"
            border.width: 1
            border.color: Theme.outline
            radius: 0
          }
        }
      }
    }
    Reveal {
      Layout.fillWidth: true
      shown: screen.model !== null && screen.model.scope === 1
      AppRow {
        objectName: "restoreAlbumRow"
        width: parent.width
        iconName: "photo_album"
        title: screen.model ? screen.model.albumTitle : ""
        chevron: true
        tap: () => screen.model.chooseAlbum()
      }
    }
    AppRow {
      objectName: "includeTrashRow"
      Layout.fillWidth: true
      title: "Include trash"
      subtitle: screen.model && screen.model.includeTrash ? "In a folder called Trash" : ""
      switchValue: screen.model ? screen.model.includeTrash : false
      switchAction: (on) => screen.model.setIncludeTrash(on)
    }
    AppRow {
      objectName: "includeHiddenRow"
      Layout.fillWidth: true
      title: "Include hidden"
      subtitle: screen.model && screen.model.includeHidden ? "In a folder called Hidden" : ""
      switchValue: screen.model ? screen.model.includeHidden : false
      switchAction: (on) => screen.model.setIncludeHidden(on)
    }

    SectionHeader { Layout.fillWidth: true; title: "Where" }
    AppRow {
      objectName: "restoreFolderRow"
      Layout.fillWidth: true
      iconName: "folder"
      title: screen.model ? screen.model.folderTitle : ""
      middleEllipsis: true
      chevron: true
      tap: () => screen.model.chooseFolder()
    }

    SectionHeader { Layout.fillWidth: true; title: "Summary" }
    Item {
      id: summaryArea
      Layout.fillWidth: true
      Layout.leftMargin: Theme.compact ? 24 : 16
      Layout.rightMargin: Theme.compact ? 24 : 16
      implicitHeight: Math.max(summaryColumn.implicitHeight, spinner.visible ? 40 : 0)
      readonly property bool waiting: screen.model !== null && screen.model.planning && !screen.model.hasSummary
      AppSpinner {
        id: spinner
        objectName: "planning"
        anchors.left: parent.left
        visible: summaryArea.waiting
        shown: visible
      }
      Column {
        id: summaryColumn
        objectName: "restoreSummary"
        width: parent.width
        spacing: 4
        opacity: summaryArea.waiting ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
        Repeater {
          model: screen.model ? screen.model.summaryLines : []
          delegate: Text {
            required property var modelData
            width: summaryColumn.width
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: modelData.text
            font: modelData.title ? Theme.titleMedium : Theme.bodyMedium
            color: modelData.error ? Theme.error : modelData.title ? Theme.onSurface : Theme.onSurfaceVariant
          }
        }
      }
    }
    Flow {
      Layout.fillWidth: true
      Layout.topMargin: 16
      Layout.leftMargin: Theme.compact ? 24 : 16
      Layout.rightMargin: Theme.compact ? 24 : 16
      spacing: 8
      AppButton {
        objectName: "restoreButton"
        variant: "filled"
        text: "Restore"
        enabled: screen.model !== null && screen.model.restoreEnabled
        onClicked: screen.model.startRestore()
      }
      AppButton {
        objectName: "testRestoreButton"
        variant: "outlined"
        text: "Test restore"
        enabled: screen.model !== null && screen.model.testEnabled
        onClicked: screen.model.startTest()
      }
    }
    Text {
      Layout.fillWidth: true
      Layout.topMargin: 12
      Layout.leftMargin: Theme.compact ? 24 : 16
      Layout.rightMargin: Theme.compact ? 24 : 16
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: "Test restore downloads and checks every file and writes nothing, so it needs no disk space."
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
    }
  }

  // The job view.
  PageFrame {
    id: jobFrame
    objectName: "restoreJob"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    opacity: screen.hasJob ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
    readonly property var buttons: screen.model ? screen.model.jobButtons : []

    ColumnLayout {
      Layout.fillWidth: true
      Layout.leftMargin: Theme.compact ? 24 : 16
      Layout.rightMargin: Theme.compact ? 24 : 16
      spacing: 6
      TextEdit {
        objectName: "jobTitle"
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        text: screen.model ? screen.model.jobTitle : ""
        font: Theme.titleMedium
        color: Theme.onSurface
      }
      MiddleText {
        Layout.fillWidth: true
        visible: fullText !== ""
        fullText: screen.model ? screen.model.jobPath : ""
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
      AppProgress {
        objectName: "jobProgress"
        Layout.fillWidth: true
        Layout.topMargin: 4
        value: screen.model ? screen.model.jobProgress : 0
        paused: !screen.model || screen.model.jobMuted
      }
      TextEdit {
        objectName: "jobDetail"
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        text: screen.model ? screen.model.jobDetail : ""
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
      Text {
        Layout.fillWidth: true
        visible: text !== ""
        textFormat: Text.PlainText
        text: screen.model ? screen.model.jobFailedLine : ""
        font: Theme.bodyMedium
        color: Theme.error
      }
      TextEdit {
        objectName: "jobStop"
        Layout.fillWidth: true
        visible: text !== ""
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        text: screen.model ? screen.model.jobStopText : ""
        font: Theme.bodyMedium
        color: screen.model && screen.model.jobStopIsError ? Theme.error : Theme.onSurface
      }
      Repeater {
        model: screen.model ? screen.model.jobNotes : []
        delegate: Text {
          required property string modelData
          Layout.fillWidth: true
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: modelData
          font: Theme.bodyMedium
          color: Theme.onSurfaceVariant
        }
      }
    }
    Flow {
      Layout.fillWidth: true
      Layout.topMargin: 16
      Layout.leftMargin: Theme.compact ? 24 : 16
      Layout.rightMargin: Theme.compact ? 24 : 16
      spacing: 8
      AppButton {
        objectName: "jobCancel"
        visible: jobFrame.buttons.indexOf("cancel") >= 0
        variant: "outlined"
        text: "Cancel"
        onClicked: screen.model.cancel()
      }
      AppButton {
        objectName: "jobResume"
        visible: jobFrame.buttons.indexOf("resume") >= 0
        variant: "filled"
        text: "Resume"
        onClicked: screen.model.resume()
      }
      AppButton {
        objectName: "jobRetry"
        visible: jobFrame.buttons.indexOf("retry") >= 0
        variant: "filled"
        text: screen.model ? screen.model.retryLabel : ""
        onClicked: screen.model.resume()
      }
      AppButton {
        objectName: "jobShow"
        visible: jobFrame.buttons.indexOf("show") >= 0
        variant: "outlined"
        text: "Show in Files"
        onClicked: screen.model.showInFiles()
      }
      AppButton {
        objectName: "jobDone"
        visible: jobFrame.buttons.indexOf("done") >= 0
        text: "Done"
        onClicked: screen.model.done()
      }
    }
    ColumnLayout {
      objectName: "jobFailures"
      Layout.fillWidth: true
      visible: opacity > 0
      opacity: screen.model !== null && screen.model.failures.length > 0 ? 1 : 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
      spacing: 0
      SectionHeader { Layout.fillWidth: true; title: "Failed" }
      Repeater {
        model: screen.model ? screen.model.failures : []
        delegate: AppRow {
          required property var modelData
          Layout.fillWidth: true
          iconName: "error"
          iconColor: Theme.error
          title: modelData.name
          middleEllipsis: true
          subtitle: modelData.reason
          subtitleLines: 2
        }
      }
      Text {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.compact ? 24 : 16
        visible: text !== ""
        textFormat: Text.PlainText
        text: screen.model ? screen.model.moreFailures : ""
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
    }
  }
}
