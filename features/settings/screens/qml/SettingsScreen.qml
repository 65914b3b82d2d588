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
  Component.onCompleted: if (model) model.pageShown(true)
  Component.onDestruction: if (model) model.pageShown(false)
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
        background: ToolBackground { radius: 20 }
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

    FeatureRows {
      objectName: "bucketBundleSlot"
      name: "BucketBundleCard"
    }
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
      objectName: "camerasSlot"
      name: "CamerasRow"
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

    SectionHeader {
      Layout.fillWidth: true
      title: "Storage"
    }
    FeatureRows {
      objectName: "storageCardSlot"
      name: "StorageCard"
    }
    FeatureRows {
      objectName: "cleanupSlot"
      name: "CleanupSettingsRow"
    }
    FeatureRows {
      id: healthSlot
      objectName: "healthSlot"
      name: "HealthRow"
    }
    AppChoiceRow {
      objectName: "trashRetentionRow"
      Layout.fillWidth: true
      visible: screen.model !== null
      iconName: "auto_delete"
      title: "Keep deleted photos for"
      current: screen.model && screen.model.trashCurrent >= 0 ? screen.model.trashCurrent : undefined
      choices: screen.model ? screen.model.trashChoices().map((c) => c.value) : []
      labelOf: (value) => value + " days"
      note: "For the whole library, on every device."
      changed: (days) => screen.model.chooseTrashRetention(days)
    }
    AppChoiceRow {
      objectName: "cacheLimitRow"
      Layout.fillWidth: true
      visible: screen.model !== null
      enabled: screen.model !== null && screen.model.settingsLoaded
      iconName: "data_usage"
      title: "Cache limit"
      current: screen.model && screen.model.settingsLoaded ? screen.model.cacheLimitCurrent : undefined
      choices: screen.model ? screen.model.cacheLimitChoices().map((c) => c.value) : []
      labelOf: (value) => screen.labelIn(screen.model ? screen.model.cacheLimitChoices() : [], value)
      note: "Past the limit the oldest go first."
      changed: screen.model && screen.model.settingsLoaded ? ((bytes) => screen.model.chooseCacheLimit(bytes)) : null
    }
    AppRow {
      objectName: "clearCacheRow"
      Layout.fillWidth: true
      visible: screen.model !== null
      iconName: "cleaning_services"
      title: "Clear cache"
      value: screen.model ? screen.model.clearCacheValue : ""
      tap: () => screen.model.clearCache()
    }

    SectionHeader {
      Layout.fillWidth: true
      title: "Devices and sync"
    }
    FeatureRows {
      id: syncSlot
      objectName: "syncSlot"
      name: "SyncRow"
    }
    AppRow {
      objectName: "devicesRow"
      Layout.fillWidth: true
      visible: screen.has("DevicesScreen")
      iconName: "devices"
      title: "Devices"
      readonly property QtObject devices: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("DevicesScreen") : null
      value: devices && devices.state !== "loading" && devices.state !== "failed" ? String(devices.activeCount) : ""
      dot: devices !== null && devices.needsLook
      chevron: true
      tap: () => screen.open("/settings/devices")
    }
    AppRow {
      objectName: "lostDeviceRow"
      Layout.fillWidth: true
      visible: screen.has("LostDeviceScreen")
      iconName: "phonelink_erase"
      title: "Lost a device"
      chevron: true
      tap: () => screen.open("/settings/lost-device")
    }

    SectionHeader {
      Layout.fillWidth: true
      title: "Search"
      visible: findFacesSlot.active || findTextSlot.active || contentSearchSlot.active
    }
    FeatureRows {
      id: findFacesSlot
      objectName: "findFacesSlot"
      name: "FindFacesRow"
    }
    FeatureRows {
      id: findTextSlot
      objectName: "findTextSlot"
      name: "FindTextRow"
    }
    FeatureRows {
      id: contentSearchSlot
      objectName: "contentSearchSlot"
      name: "ContentSearchRow"
    }

    SectionHeader {
      Layout.fillWidth: true
      title: "Share and export"
      visible: sharedLinksRow.visible || restoreRow.visible || xmpRow.visible
    }
    AppRow {
      id: sharedLinksRow
      objectName: "sharedLinksRow"
      Layout.fillWidth: true
      visible: screen.has("SharedLinksScreen")
      iconName: "link"
      title: "Shared links"
      chevron: true
      tap: () => screen.open("/settings/links")
    }
    AppRow {
      id: restoreRow
      objectName: "restoreRow"
      Layout.fillWidth: true
      visible: screen.has("RestoreScreen")
      iconName: "settings_backup_restore"
      title: "Restore"
      chevron: true
      tap: () => screen.open("/settings/restore")
    }
    AppRow {
      id: xmpRow
      objectName: "xmpRow"
      Layout.fillWidth: true
      visible: screen.model !== null
      iconName: "description"
      title: "XMP sidecars"
      subtitle: "A .xmp file beside each restored or exported original, for Lightroom and the like"
      subtitleLines: 2
      switchValue: screen.model !== null && screen.model.xmpOn
      switchAction: screen.model && screen.model.settingsLoaded ? ((on) => screen.model.setXmp(on)) : null
    }

    SectionHeader {
      Layout.fillWidth: true
      title: "Security"
      visible: screen.model !== null
    }
    AppRow {
      objectName: "appLockRow"
      Layout.fillWidth: true
      visible: screen.model !== null
      iconName: "lock"
      title: "App lock"
      switchValue: screen.model !== null && screen.model.appLockOn
      switchAction: screen.model && screen.model.settingsLoaded ? ((on) => screen.model.switchAppLock(on)) : null
    }
    Reveal {
      Layout.fillWidth: true
      shown: screen.model !== null && screen.model.appLockOn
      ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 0
        AppChoiceRow {
          objectName: "lockAfterRow"
          Layout.fillWidth: true
          iconName: "timer"
          title: "Lock after"
          current: screen.model ? screen.model.lockAfterCurrent : undefined
          choices: screen.model ? screen.model.lockAfterChoices().map((c) => c.value) : []
          labelOf: (value) => screen.labelIn(screen.model ? screen.model.lockAfterChoices() : [], value)
          changed: (seconds) => screen.model.chooseLockAfter(seconds)
        }
        AppRow {
          objectName: "lockNowRow"
          Layout.fillWidth: true
          iconName: "lock_clock"
          title: "Lock now"
          value: "Ctrl+L"
          tap: () => screen.model.lockNow()
        }
      }
    }
    AppRow {
      objectName: "showRecoveryRow"
      Layout.fillWidth: true
      visible: screen.has("RecoveryKeyScreen") && screen.model !== null
      iconName: "key"
      title: "Show recovery phrase"
      tap: () => screen.model.showRecoveryPhrase()
    }
    AppRow {
      objectName: "changePassphraseRow"
      Layout.fillWidth: true
      visible: screen.has("ChangePassphraseScreen") && screen.model !== null
      iconName: "password"
      title: "Change passphrase"
      chevron: true
      tap: () => screen.open("/settings/change-passphrase")
    }
    AppRow {
      objectName: "storageKeysRow"
      Layout.fillWidth: true
      visible: screen.has("StorageKeysScreen") && screen.model !== null && screen.model.storageKeysShown
      iconName: "vpn_key"
      title: "Storage keys"
      chevron: true
      tap: () => screen.open("/settings/storage-keys")
    }
    AppRow {
      objectName: "indexEncryptedRow"
      Layout.fillWidth: true
      visible: screen.model !== null && screen.model.indexEncrypted
      iconName: "shield"
      title: "Local index"
      value: "Encrypted"
    }
    AppRow {
      objectName: "indexPlainRow"
      Layout.fillWidth: true
      visible: screen.model !== null && !screen.model.indexEncrypted
      iconName: "warning"
      iconColor: Theme.error
      title: "Local index"
      subtitle: "The app tries again at the next start. The log says why it stopped."
      subtitleLines: 2
      value: "Not encrypted"
      dot: true
      tap: () => screen.open("/diagnostics/log")
    }
    AppRow {
      objectName: "removeKeyRow"
      Layout.fillWidth: true
      visible: screen.model !== null
      iconName: "key_off"
      title: "Remove key from this device"
      tap: () => screen.model.removeKey()
    }

    SectionHeader {
      Layout.fillWidth: true
      title: "Help"
    }
    AppRow {
      objectName: "failedUploadsRow"
      Layout.fillWidth: true
      visible: screen.has("FailedUploadsScreen")
      iconName: "error_outline"
      title: "Failed uploads"
      value: screen.model ? screen.model.failedValue : ""
      dot: screen.model !== null && screen.model.failedDot
      chevron: true
      tap: () => screen.open("/diagnostics/uploads")
    }
    AppRow {
      objectName: "logRow"
      Layout.fillWidth: true
      visible: screen.has("LogScreen")
      iconName: "article"
      title: "Log"
      chevron: true
      tap: () => screen.open("/diagnostics/log")
    }
    AppRow {
      objectName: "shortcutsRow"
      Layout.fillWidth: true
      iconName: "keyboard"
      title: "Keyboard shortcuts"
      value: "?"
      tap: () => Dialogs.showShortcutHelp(screen)
    }
    FeatureRows {
      objectName: "extrasSlot"
      name: "ExtrasRow"
    }
    AppRow {
      objectName: "aboutRow"
      Layout.fillWidth: true
      visible: screen.has("AboutScreen")
      iconName: "info"
      title: "About"
      value: screen.model ? screen.model.aboutValue : ""
      chevron: true
      tap: () => screen.open("/settings/about")
    }
    AppRow {
      objectName: "signOutRow"
      Layout.fillWidth: true
      visible: screen.model !== null
      iconName: "logout"
      title: "Sign out of this device"
      destructive: true
      tap: () => screen.model.signOut()
    }
  }

  // A row that opens a page is there once the page is.
  function has(name) {
    return FeatureScreens.revision >= 0 && FeatureScreens.urlOf(name) !== ""
  }

  function labelIn(choices, value) {
    const found = choices.find((c) => c.value === value)
    return found ? found.label : String(value)
  }

  Connections {
    target: screen.model
    function onAskConfirm(kind, title, text, confirmLabel, destructive) {
      Dialogs.confirmDialog(screen, {title: title, text: text, confirmLabel: confirmLabel, destructive: destructive},
                            (yes) => { if (yes && screen.model) screen.model.confirmed(kind) })
    }
    function onAskPassphrase(kind, title, text, confirmLabel) {
      Dialogs.passphraseDialog(screen, {title: title, text: text, confirmLabel: confirmLabel,
                                        fieldName: "settingsPassphraseField"},
                               (value) => { if (value !== undefined && screen.model) screen.model.passphrase(kind, value) })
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
    // A row that is absent for now (no camera yet) takes no room.
    readonly property bool present: !item || item.present === undefined || item.present
    visible: present
    Layout.preferredHeight: item && present ? item.implicitHeight : 0
    active: rowsModel !== null && rowsUrl !== ""
    source: active ? rowsUrl : ""
    onLoaded: item.model = Qt.binding(() => slot.rowsModel)
  }
}
