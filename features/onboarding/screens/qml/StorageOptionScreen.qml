import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// "/onboarding/storage/<option>": the WebDAV services for "webdav", the S3 form for the S3 options (guided
// for a provider, blank for "s3"), the Dropbox sign-in for "dropbox".
FocusScope {
  id: screen
  focus: true
  property QtObject model: null
  property bool canGoBack: false
  property var routePage: null
  signal back()
  objectName: "storageOptionScreen"
  readonly property string option: routePage && routePage.args ? String(routePage.args.option) : ""
  readonly property bool webdav: option === "webdav"
  readonly property QtObject ctl: model && webdav ? model.webDavList(screen) : null
  readonly property bool s3: model !== null && model.opensS3Form(option)
  readonly property QtObject s3ctl: model && s3 ? model.s3Form(screen, option) : null
  readonly property bool dropbox: option === "dropbox"
  readonly property QtObject cloudctl: model && dropbox ? model.cloudHome(screen) : null
  // Any other word (OneDrive's too) shows the picker.
  readonly property bool known: webdav || s3 || dropbox

  StoragePickerScreen {
    anchors.fill: parent
    visible: !screen.known
    focus: !screen.known
    model: screen.known ? null : screen.model
    onBack: screen.back()
  }

  OnboardingScaffold {
    anchors.fill: parent
    visible: screen.known
    title: screen.webdav ? "Which WebDAV service?" : screen.s3ctl ? screen.s3ctl.title : screen.dropbox ? "Dropbox" : ""
    showBack: true
    onBackPressed: {
      if (screen.cloudctl && !screen.cloudctl.canLeave()) return
      if (screen.s3ctl) screen.s3ctl.saveOnBack()
      screen.back()
    }

    Text {
      textFormat: Text.PlainText
      visible: screen.ctl !== null
      width: parent.width
      text: screen.ctl ? screen.ctl.intro : ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    Item { width: 1; height: 16 }
    Repeater {
      model: screen.ctl ? screen.ctl.services : []
      delegate: AppRow {
        required property var modelData
        objectName: "service_" + modelData.slug
        width: parent ? parent.width : 0
        title: modelData.name
        subtitle: modelData.description
        subtitleLines: 3
        chevron: true
        tap: () => { if (screen.ctl) screen.ctl.open(modelData.slug) }
      }
    }
    S3Form {
      visible: screen.s3
      width: parent.width
      ctl: screen.s3ctl
    }
    CloudHome {
      visible: screen.dropbox
      width: parent.width
      ctl: screen.cloudctl
    }
  }
}
