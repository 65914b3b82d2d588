import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The sync row of the settings: "Sync now" with the last sync, the round that runs, or why sync is not
// available. A change of kind cross-fades the row.
FadeSwitcher {
  id: sync
  property QtObject model: null
  objectName: "syncRow"
  key: model ? model.rowKind : ""
  component: Column {
    width: sync.width
    AppRow {
      objectName: "syncRow-" + (sync.model ? sync.model.rowKind : "")
      width: parent.width
      title: sync.model ? sync.model.rowTitle : ""
      titleLines: sync.model ? sync.model.rowTitleLines : 1
      iconName: sync.model ? sync.model.rowIcon : ""
      iconColor: !sync.model ? "transparent" : sync.model.rowIconError ? Theme.error
                 : sync.model.rowIconPrimary ? Theme.primary : "transparent"
      subtitle: sync.model && !sync.model.rowSubtitleSelectable ? sync.model.rowSubtitle : ""
      subtitleLines: sync.model ? sync.model.rowSubtitleLines : 0
      subtitleColor: sync.model && sync.model.rowSubtitleError ? Theme.error : "transparent"
      value: sync.model ? sync.model.rowValue : ""
      tap: sync.model && sync.model.rowTappable ? (() => sync.model.rowTapped()) : null
    }
    // Why the status cannot be read, to copy.
    TextEdit {
      objectName: "syncRowFailure"
      visible: sync.model !== null && sync.model.rowSubtitleSelectable
      x: 54
      width: parent.width - 70
      bottomPadding: 8
      textFormat: TextEdit.PlainText
      readOnly: true
      selectByMouse: true
      wrapMode: TextEdit.Wrap
      text: sync.model ? sync.model.rowSubtitle : ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
    }
    AppProgress {
      objectName: "syncRowProgress"
      visible: sync.model !== null && sync.model.rowFraction >= 0
      x: 54
      width: parent.width - 70
      value: sync.model ? sync.model.rowFraction : -1
    }
  }
}
