import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The albums and folders a store can keep, with a tick each: grouped by kind, searchable when there are
// more than ten, and a line under the list that says what the ticks copy and whether it fits.
ColumnLayout {
  id: picker
  property QtObject model: null
  spacing: 8

  AppTextField {
    objectName: "pickerSearch"
    Layout.fillWidth: true
    visible: picker.model ? picker.model.searchShown : false
    placeholderText: "Find an album or folder"
    onTextChanged: if (picker.model) picker.model.query = text
  }
  Text {
    objectName: "pickerEmpty"
    Layout.fillWidth: true
    visible: text !== ""
    textFormat: Text.PlainText
    text: picker.model ? picker.model.emptyText : ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  ListView {
    id: list
    objectName: "pickerList"
    Layout.fillWidth: true
    Layout.fillHeight: true
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    // A search brings other rows into sight: their delegates are the ones that left, refilled.
    reuseItems: true
    model: picker.model ? picker.model.list : null
    ScrollBar.vertical: AppScrollBar {}
    delegate: ColumnLayout {
      id: rowItem
      required property string rowId
      required property string heading
      required property string pathPrefix
      required property string name
      required property var lines
      required property string warning
      required property bool checked
      required property bool canTick
      width: list.width
      spacing: 0
      Text {
        visible: rowItem.heading !== ""
        Layout.topMargin: 8
        Layout.bottomMargin: 4
        textFormat: Text.PlainText
        text: rowItem.heading
        font: Theme.labelLarge
        color: Theme.onSurfaceVariant
      }
      Rectangle {
        id: tickRow
        Layout.fillWidth: true
        implicitHeight: rowLayout.implicitHeight + 12
        radius: 8
        color: rowArea.containsMouse && rowItem.canTick ? Theme.hoverTint : "transparent"
        activeFocusOnTab: rowItem.canTick
        Accessible.role: Accessible.CheckBox
        Accessible.name: rowItem.pathPrefix + rowItem.name
        Accessible.checked: rowItem.checked
        Keys.onSpacePressed: if (rowItem.canTick) picker.model.toggle(rowItem.rowId)
        RowLayout {
          id: rowLayout
          anchors.fill: parent
          anchors.leftMargin: 4
          anchors.rightMargin: 8
          spacing: 8
          Icon {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            size: 22
            name: rowItem.checked ? "check_box" : "check_box_outline_blank"
            color: !rowItem.canTick ? Theme.withOpacity(Theme.onSurface, 0.38)
                   : rowItem.checked ? Theme.primary : Theme.onSurfaceVariant
          }
          ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
              Layout.fillWidth: true
              textFormat: Text.StyledText
              maximumLineCount: 4
              elide: Text.ElideRight
              wrapMode: Text.Wrap
              font: Theme.bodyLarge
              color: Theme.onSurface
              text: (rowItem.pathPrefix !== ""
                     ? "<font color=\"" + Theme.onSurfaceVariant + "\">" + picker.escaped(rowItem.pathPrefix) + "</font>"
                     : "") + picker.escaped(rowItem.name)
            }
            Repeater {
              model: rowItem.lines
              Text {
                required property string modelData
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: modelData
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
              }
            }
            Text {
              Layout.fillWidth: true
              visible: rowItem.warning !== ""
              textFormat: Text.PlainText
              text: rowItem.warning
              font: Theme.bodySmall
              color: Theme.error
              wrapMode: Text.Wrap
            }
          }
        }
        MouseArea {
          id: rowArea
          anchors.fill: parent
          hoverEnabled: true
          enabled: rowItem.canTick
          onClicked: picker.model.toggle(rowItem.rowId)
        }
        FocusRing { shown: tickRow.activeFocus; outside: false }
      }
    }
  }
  Text {
    objectName: "pickerSummary"
    Layout.fillWidth: true
    textFormat: Text.PlainText
    text: picker.model ? picker.model.summary : ""
    font: Theme.bodySmall
    color: picker.model && picker.model.summaryWarns ? Theme.error : Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }

  // Names come from other devices: shown as text, never as markup.
  function escaped(text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
  }
}
