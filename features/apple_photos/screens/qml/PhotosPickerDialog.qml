import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// "Import from Photos": the whole library or some albums, and whether to download what is only in iCloud.
// Nothing is kept until Import.
AppDialog {
  id: dialog
  property var choices: ({})
  property var icloudSubtitle: (on) => ""
  property bool whole: choices.whole === true
  property var chosen: choices.chosen ? choices.chosen.slice() : []
  property bool icloud: choices.icloud !== false
  readonly property bool canImport: whole || chosen.length > 0
  title: "Import from Photos"
  minWidth: 460
  maxWidth: 460

  function toggle(id) {
    const next = chosen.slice()
    const at = next.indexOf(id)
    if (at >= 0) next.splice(at, 1)
    else next.push(id)
    chosen = next
  }

  Text {
    Layout.fillWidth: true
    Layout.bottomMargin: 8
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    text: "Nothing in Photos is changed or deleted. A photo already uploaded from a folder is not uploaded twice."
    font: Theme.bodySmall
    color: Theme.onSurfaceVariant
  }
  AppRow {
    objectName: "wholeLibrary"
    Layout.fillWidth: true
    compact: true
    iconName: dialog.whole ? "check_box" : "check_box_outline_blank"
    title: "Whole library"
    subtitle: dialog.choices.wholeSubtitle || ""
    tap: () => { dialog.whole = !dialog.whole }
  }
  Repeater {
    model: dialog.choices.albums || []
    delegate: AppRow {
      required property var modelData
      required property int index
      objectName: "album " + index
      Layout.fillWidth: true
      compact: true
      readonly property bool ticked: dialog.whole || dialog.chosen.indexOf(modelData.id) >= 0
      iconName: ticked ? "check_box" : "check_box_outline_blank"
      enabled: !dialog.whole
      title: modelData.name
      subtitle: modelData.subtitle
      tap: () => dialog.toggle(modelData.id)
    }
  }
  AppRow {
    objectName: "icloudSwitch"
    Layout.fillWidth: true
    compact: true
    title: "Download what is only in iCloud"
    subtitle: dialog.icloudSubtitle(dialog.icloud)
    subtitleLines: 2
    switchValue: dialog.icloud
    switchAction: (on) => { dialog.icloud = on }
  }
  Text {
    Layout.fillWidth: true
    Layout.topMargin: 8
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    text: "An edited photo uploads as you see it, with the original kept behind it. A Live Photo uploads its still and its clip."
    font: Theme.bodySmall
    color: Theme.onSurfaceVariant
  }

  actions: [
    AppButton {
      objectName: "cancel"
      text: "Cancel"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    },
    AppButton {
      objectName: "import"
      text: "Import"
      enabled: dialog.canImport
      DialogRole.kind: DialogRole.Action
      onClicked: dialog.finish({whole: dialog.whole, albums: dialog.whole ? [] : dialog.chosen, icloud: dialog.icloud})
    }
  ]
}
