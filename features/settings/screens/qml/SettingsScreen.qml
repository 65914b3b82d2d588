import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The page behind the Settings destination: one column of rows under section headers. Rows that belong
// to a feature come from it by name, and a row whose feature is not there is left out.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "settingsScreen"
  color: Theme.surface
  focus: true

  function open(location) {
    if (AppRoot.shell) AppRoot.shell.push(location)
  }
  // The upload details, where the activity and the bucket check are told in full: as the upload screens
  // open them (a side sheet on a wide window), or the page while those screens are not there.
  function openUploads() {
    if (uploadsOpener.item) uploadsOpener.item.openUploads()
    else open("/uploads")
  }
  Loader {
    id: uploadsOpener
    readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("UploadsOpener") : ""
    active: url !== ""
    source: url
  }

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
        text: "Back"
        display: AbstractButton.IconOnly
        Accessible.name: "Back"
        onClicked: screen.back()
        contentItem: Icon { name: "arrow_back"; size: 22 }
        background: Rectangle { radius: 20; color: parent.hovered ? Theme.hoverTint : "transparent" }
      }
      // In line with the column below, however wide the window.
      OneLineText {
        objectName: "settingsTitle"
        Layout.leftMargin: screen.canGoBack ? 8 : frame.side + (Theme.compact ? 24 : 16)
        Layout.fillWidth: true
        text: "Settings"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  PageFrame {
    id: frame
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom

    SectionHeader {
      Layout.fillWidth: true
      topGap: 8
      title: "Backup"
    }
    AppRow {
      objectName: "watchedFoldersRow"
      Layout.fillWidth: true
      iconName: "folder"
      title: "Watched folders"
      chevron: true
      tap: () => screen.open("/settings/folders")
    }
    FeatureRows {
      objectName: "menuBarSettingsSlot"
      name: "MenuBarSettingsRows"
    }
    AppRow {
      objectName: "activityRow"
      Layout.fillWidth: true
      iconName: "sync"
      title: "Activity"
      chevron: true
      tap: () => screen.openUploads()
    }
    FeatureRows {
      id: syncSlot
      objectName: "syncSlot"
      name: "SyncRow"
    }

    SectionHeader {
      Layout.fillWidth: true
      title: "Storage"
    }
    FeatureRows {
      id: healthSlot
      objectName: "healthSlot"
      name: "HealthRow"
    }
  }

  // A tap on the sync row while a round runs opens the activity page.
  Connections {
    target: syncSlot.rowsModel
    ignoreUnknownSignals: true
    function onOpenRequested() { screen.openUploads() }
  }

  // A tap on the bucket check's row after a result opens the details.
  Connections {
    target: healthSlot.rowsModel
    ignoreUnknownSignals: true
    function onOpenRequested() { screen.openUploads() }
  }

  // Rows a feature provides, by name; nothing while the feature gives none.
  component FeatureRows: Loader {
    id: slot
    property string name: ""
    readonly property QtObject rowsModel: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf(name) : null
    readonly property string rowsUrl: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf(name) : ""
    Layout.fillWidth: true
    Layout.preferredHeight: item ? item.implicitHeight : 0
    active: rowsModel !== null && rowsUrl !== ""
    source: active ? rowsUrl : ""
    onLoaded: item.model = Qt.binding(() => slot.rowsModel)
  }
}
