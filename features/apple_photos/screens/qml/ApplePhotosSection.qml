import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// What is chosen from Photos and how its last reading went, or an empty state; the import, rescan and
// re-import, the access notice, iCloud downloads and the waiting and failed uploads.
Item {
  id: section
  property QtObject model: null
  readonly property real side: frame.side
  readonly property real pad: Theme.compact ? 24 : 16
  readonly property bool isEmpty: model ? model.empty : true
  readonly property bool scanning: model ? model.scanning : false
  readonly property bool denied: model ? model.denied : false
  signal openRoute(string route)

  function importFlow() {
    if (!model) return
    const choices = model.choices()
    if (!choices || !section.visible) return
    Dialogs.showAppDialog(section, pickerComponent, {choices: choices, icloudSubtitle: model.icloudSwitchSubtitle},
                          (picked) => {
      if (picked && section.model) section.model.choose(picked.whole, picked.albums, picked.icloud)
    })
  }

  readonly property Component pickerComponent: Component { PhotosPickerDialog {} }

  component AccessNotice: ColumnLayout {
    spacing: 0
    Text {
      objectName: "accessNotice"
      Layout.fillWidth: true
      Layout.leftMargin: section.pad
      Layout.rightMargin: section.pad
      Layout.bottomMargin: 8
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: "macOS did not give this app access to Photos. Allow it in System Settings, under Privacy & Security, Photos."
      font: Theme.bodyMedium
      color: Theme.error
    }
    AppRow {
      objectName: "openSettings"
      Layout.fillWidth: true
      iconName: "settings"
      title: "Open System Settings"
      tap: () => { if (section.model) section.model.openSettings() }
    }
  }

  PageFrame {
    id: frame
    anchors.fill: parent
    visible: opacity > 0
    opacity: section.isEmpty ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }

    AccessNotice { visible: section.denied; Layout.fillWidth: true }
    EmptyState {
      objectName: "photosEmpty"
      Layout.fillWidth: true
      Layout.preferredHeight: implicitHeight
      iconName: "photo_library"
      title: "Nothing imported from Photos"
      text: "Copies your Photos library or some of its albums to your bucket. Nothing in Photos is changed or deleted."
      action: AppButton {
        objectName: "importEmpty"
        variant: "filled"
        text: "Import from Photos (P)"
        onClicked: section.importFlow()
      }
    }
  }

  PageFrame {
    id: status
    anchors.fill: parent
    visible: opacity > 0
    opacity: section.isEmpty ? 0 : 1
    Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }

    Text {
      objectName: "statusLine"
      Layout.fillWidth: true
      Layout.leftMargin: section.pad
      Layout.rightMargin: section.pad
      Layout.bottomMargin: 8
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: section.model ? section.model.statusLine : ""
      font: Theme.bodyLarge
      color: Theme.onSurface
    }
    Reveal {
      Layout.fillWidth: true
      shown: section.scanning
      AppProgress {
        width: parent ? parent.width - 2 * section.pad : 0
        x: section.pad
        value: -1
      }
    }
    AccessNotice { visible: section.denied; Layout.fillWidth: true }
    ColumnLayout {
      objectName: "icloudLine"
      visible: section.model ? section.model.icloudVisible : false
      Layout.fillWidth: true
      Layout.leftMargin: section.pad
      Layout.rightMargin: section.pad
      Layout.bottomMargin: 8
      spacing: 0
      AppProgress {
        visible: section.model ? section.model.icloudFraction >= 0 : false
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        value: section.model ? section.model.icloudFraction : 0
      }
      Repeater {
        model: section.model ? [section.model.icloudDownloading, section.model.icloudFinished,
                                section.model.icloudFailed] : []
        delegate: Text {
          required property string modelData
          visible: modelData !== ""
          Layout.fillWidth: true
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: modelData
          font: Theme.bodyMedium
          color: Theme.onSurfaceVariant
        }
      }
    }
    AppButton {
      objectName: "importStatus"
      Layout.leftMargin: section.pad
      Layout.topMargin: 4
      Layout.bottomMargin: 8
      variant: "filled"
      text: "Import from Photos (P)"
      enabled: !section.scanning
      onClicked: section.importFlow()
    }
    AppRow {
      objectName: "rescan"
      Layout.fillWidth: true
      iconName: "refresh"
      title: "Rescan"
      enabled: !section.scanning
      tap: () => { if (section.model) section.model.rescan(false) }
    }
    AppRow {
      objectName: "reimport"
      Layout.fillWidth: true
      iconName: "restore"
      title: "Re-import removed items"
      enabled: !section.scanning
      tap: () => { if (section.model) section.model.rescan(true) }
    }
    AppRow {
      objectName: "waiting"
      visible: section.model ? section.model.waitingCount > 0 : false
      Layout.fillWidth: true
      iconName: "schedule"
      title: "Waiting to upload"
      value: section.model ? section.model.waitingText : ""
      chevron: true
      tap: () => section.openRoute("/uploads")
    }
    AppRow {
      objectName: "failed"
      visible: section.model ? section.model.failedCount > 0 : false
      Layout.fillWidth: true
      iconName: "warning"
      iconColor: Theme.error
      title: "Failed"
      value: section.model ? section.model.failedText : ""
      chevron: true
      tap: () => section.openRoute("/diagnostics/uploads")
    }
  }
}
