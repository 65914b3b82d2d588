import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A provider's regions: chips for a few, a drop-down field for many. `regions` holds {id, label, entry}.
Column {
  id: picker
  property var regions: []
  property bool chips: true
  property string selected: ""
  property string errorText: ""
  signal chosen(string id)

  function entryOf(id) {
    for (const region of regions) if (region.id === id) return region.entry
    return id
  }
  spacing: 4

  Flow {
    visible: picker.chips
    width: parent.width
    spacing: 8
    Repeater {
      model: picker.chips ? picker.regions : []
      delegate: AppButton {
        required property var modelData
        objectName: "region_" + modelData.id
        variant: modelData.id === picker.selected ? "filled" : "outlined"
        text: modelData.label
        onClicked: picker.chosen(modelData.id)
      }
    }
  }
  // The drop-down is made only when it shows: most providers have a few regions, as chips.
  Loader {
    active: !picker.chips
    visible: active
    width: parent.width
    sourceComponent: Column {
      spacing: 4
      Text {
        textFormat: Text.PlainText
        text: "Region"
        font: Theme.labelMedium
        color: picker.errorText !== "" ? Theme.error : Theme.onSurfaceVariant
      }
      // Looks like the form's text fields; a press opens the list.
      AbstractButton {
        id: dropButton
        objectName: "regionDropDown"
        width: parent.width
        implicitHeight: 40
        focusPolicy: Qt.StrongFocus
        Accessible.name: "Region"
        onClicked: Dialogs.showChoiceSheet(dropButton, picker.regions.map(region => region.id), picker.selected,
                                           (id) => picker.entryOf(id), "", (id) => picker.chosen(id))
        background: Rectangle {
          radius: 8
          color: "transparent"
          border.width: dropButton.activeFocus ? 2 : 1
          border.color: dropButton.activeFocus ? Theme.primary : picker.errorText !== "" ? Theme.error : Theme.outline
        }
        contentItem: Item {
          Text {
            textFormat: Text.PlainText
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: chevron.left
            anchors.verticalCenter: parent.verticalCenter
            text: picker.selected !== "" ? picker.entryOf(picker.selected) : ""
            font: Theme.bodyLarge
            color: Theme.onSurface
            elide: Text.ElideRight
          }
          Icon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow_drop_down"
            size: 24
            color: Theme.onSurfaceVariant
          }
        }
      }
    }
  }
  Text {
    textFormat: Text.PlainText
    visible: text !== ""
    width: parent.width
    text: picker.errorText
    font: Theme.bodySmall
    color: Theme.error
    wrapMode: Text.Wrap
  }
}
