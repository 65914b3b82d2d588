import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Stores

// The stores section of the storage settings: one row per store, how moving goes, and "Add a store".
// Shows nothing while the library is locked.
Item {
  id: section

  // Embedded by name, the section finds its own model.
  property QtObject model: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("StoresSection") : null
  property real pagePadding: 16
  readonly property bool shown: model !== null && model.shown
  objectName: "storesSection"
  Component.onCompleted: if (model && typeof model.prepare === "function") model.prepare(null)
  onModelChanged: if (model && typeof model.prepare === "function") model.prepare(null)
  visible: shown

  // The add-store flow over `host`'s window; the storage page's own button and Ctrl+N come here too.
  function openAddStore(host) {
    return StoreFlows.showAddStore(host || section, null)
  }
  implicitWidth: column.implicitWidth
  implicitHeight: shown ? column.implicitHeight : 0

  ColumnLayout {
    id: column
    width: section.width
    spacing: 0

    Repeater {
      model: section.model ? section.model.rows : []
      delegate: StoreRow {
        required property var modelData
        Layout.fillWidth: true
        entry: modelData
        inset: section.pagePadding
        geometry: (w, o, u, f) => section.model.spaceBar(w, o, u, f)
        onOpened: id => section.model.openStore(id)
      }
    }
    RowLayout {
      objectName: "moveStatus"
      visible: section.model !== null && section.model.moveShown
      Layout.fillWidth: true
      Layout.topMargin: 4
      Layout.leftMargin: section.pagePadding
      Layout.rightMargin: section.pagePadding - 8
      spacing: 8
      Text {
        objectName: "moveLines"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: section.model ? section.model.moveText : ""
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
      AppButton {
        objectName: "pauseMovesButton"
        visible: section.model !== null && section.model.pauseShown
        text: section.model ? section.model.pauseLabel : ""
        onClicked: section.model.togglePause()
      }
      AppButton {
        objectName: "moveNowButton"
        visible: section.model !== null && section.model.moveNowShown
        text: "Move now"
        onClicked: section.model.moveNow()
      }
    }
    Text {
      objectName: "fallbackReads"
      textFormat: Text.PlainText
      visible: text !== ""
      Layout.fillWidth: true
      Layout.topMargin: 8
      Layout.leftMargin: section.pagePadding
      Layout.rightMargin: section.pagePadding
      text: section.model ? section.model.fallbackText : ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    AppRow {
      objectName: "addStoreRow"
      Layout.fillWidth: true
      Layout.topMargin: 8
      iconName: "add"
      title: "Add a store"
      tap: () => {
        section.model.addStore()
        section.openAddStore(section)
      }
    }
    Text {
      objectName: "storesHint"
      textFormat: Text.PlainText
      Layout.fillWidth: true
      Layout.topMargin: 8
      Layout.leftMargin: section.pagePadding
      Layout.rightMargin: section.pagePadding
      text: section.model ? section.model.hint : ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
  }
}
