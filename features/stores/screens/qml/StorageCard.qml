import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The settings' card of the library's size and contents with a compact row per store; opens the
// storage settings.
AbstractButton {
  id: card
  // Embedded by name, the card finds its own model.
  property QtObject model: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("StorageCard") : null
  objectName: "storageCard"
  Component.onCompleted: if (model && typeof model.prepare === "function") model.prepare(null)
  onModelChanged: if (model && typeof model.prepare === "function") model.prepare(null)
  implicitWidth: 420
  implicitHeight: column.implicitHeight + 32
  padding: 16
  Accessible.name: "Storage"
  onClicked: if (model) model.open()

  background: Rectangle {
    radius: 16
    color: card.hovered ? Qt.tint(Theme.surfaceContainer, Theme.hoverTint) : Theme.surfaceContainer
    FocusRing { anchors.fill: parent; ringRadius: 16; shown: card.visualFocus }
  }

  contentItem: ColumnLayout {
    id: column
    spacing: 0
    RowLayout {
      Layout.fillWidth: true
      spacing: 8
      ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
          objectName: "storageSize"
          textFormat: Text.PlainText
          Layout.fillWidth: true
          text: card.model ? card.model.size : ""
          font.family: Theme.titleLarge.family
          font.pixelSize: Theme.titleLarge.pixelSize
          font.weight: Theme.titleLarge.weight
          color: Theme.onSurface
        }
        Text {
          objectName: "storageContents"
          textFormat: Text.PlainText
          Layout.fillWidth: true
          text: card.model ? card.model.contents : ""
          font: Theme.bodyMedium
          color: Theme.onSurfaceVariant
          wrapMode: Text.Wrap
        }
      }
      Icon { name: "chevron_right"; size: 20 }
    }
    Repeater {
      model: card.model ? card.model.rows : []
      delegate: StoreRow {
        required property var modelData
        Layout.fillWidth: true
        Layout.topMargin: index === 0 ? 8 : 0
        required property int index
        entry: modelData
        compact: true
        inset: 0
        geometry: (w, o, u, f) => card.model.spaceBar(w, o, u, f)
      }
    }
    Text {
      objectName: "storageMoveSummary"
      textFormat: Text.PlainText
      visible: text !== ""
      Layout.fillWidth: true
      Layout.topMargin: 4
      text: card.model ? card.model.moveSummary : ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
  }
}
