import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// "/onboarding/storage/<option>": the WebDAV services for "webdav"; the other options' screens come later.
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

  OnboardingScaffold {
    anchors.fill: parent
    title: screen.webdav ? "Which WebDAV service?" : ""
    showBack: true
    onBackPressed: screen.back()

    Text {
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
    Text {
      visible: !screen.webdav
      width: parent.width
      text: "This storage is not built yet."
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
  }
}
