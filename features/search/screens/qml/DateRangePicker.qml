import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Search

// Picks a range of days: two months side by side, the arrows move the day, Enter sets the start and then
// the end, the dates can be typed, Esc cancels.
AppSheet {
  id: picker
  signal picked(date first, date last)
  constraintMaxWidth: 640
  scrollable: false

  DateRangePickerModel {
    id: state
  }
  readonly property alias state: state

  function show(first, last, initialStart, initialEnd) {
    state.setUp(first, last, initialStart, initialEnd, new Date())
    startField.text = state.startText
    endField.text = state.endText
    open()
  }
  onFinished: (value) => { if (value === true) picked(state.start, state.end) }
  onOpened: grid.forceActiveFocus()

  Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    Layout.leftMargin: 24
    Layout.topMargin: 8
    text: "Pick a range"
    font: Theme.titleLarge
    color: Theme.onSurface
  }
  RowLayout {
    Layout.fillWidth: true
    Layout.leftMargin: 24
    Layout.rightMargin: 24
    Layout.topMargin: 8
    spacing: 12
    AppTextField {
      id: startField
      objectName: "rangeStart"
      Layout.fillWidth: true
      placeholderText: state.hint
      onEditingFinished: state.setTyped(startField.text, endField.text)
    }
    AppTextField {
      id: endField
      objectName: "rangeEnd"
      Layout.fillWidth: true
      placeholderText: state.hint
      onEditingFinished: state.setTyped(startField.text, endField.text)
    }
  }
  Connections {
    target: state
    function onChanged() {
      if (!startField.activeFocus) startField.text = state.startText
      if (!endField.activeFocus) endField.text = state.endText
    }
  }
  FocusScope {
    id: grid
    objectName: "rangeMonths"
    Layout.fillWidth: true
    Layout.leftMargin: 8
    Layout.rightMargin: 8
    Layout.topMargin: 8
    implicitHeight: months.implicitHeight
    activeFocusOnTab: true
    Keys.onPressed: (event) => { event.accepted = state.key(event.key) }
    RowLayout {
      id: months
      anchors.left: parent.left
      anchors.right: parent.right
      spacing: 8
      AbstractButton {
        objectName: "monthsBack"
        Layout.alignment: Qt.AlignTop
        implicitWidth: 32
        implicitHeight: 32
        focusPolicy: Qt.NoFocus
        onClicked: state.showMonths(-1)
        Accessible.name: "Previous month"
        contentItem: Icon { name: "chevron_left"; size: 24 }
      }
      Repeater {
        model: state.months
        ColumnLayout {
          required property var modelData
          Layout.fillWidth: true
          Layout.alignment: Qt.AlignTop
          spacing: 4
          Text {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: modelData.title
            font: Theme.titleSmall
            color: Theme.onSurface
          }
          Grid {
            Layout.alignment: Qt.AlignHCenter
            columns: 7
            Repeater {
              model: ["M", "T", "W", "T", "F", "S", "S"]
              Text {
                required property string modelData
                textFormat: Text.PlainText
                width: 30
                height: 24
                horizontalAlignment: Text.AlignHCenter
                text: modelData
                font: Theme.labelSmall
                color: Theme.onSurfaceVariant
              }
            }
            Repeater {
              model: modelData.days
              AbstractButton {
                required property var modelData
                width: 30
                height: 30
                enabled: modelData.day > 0 && modelData.enabled
                focusPolicy: Qt.NoFocus
                onClicked: state.pick(modelData.iso)
                Accessible.name: modelData.iso || ""
                background: Rectangle {
                  visible: parent.modelData.day > 0
                  radius: 15
                  color: parent.modelData.start || parent.modelData.end ? Theme.primary
                       : parent.modelData.inRange ? Theme.secondaryContainer : "transparent"
                  border.width: parent.modelData.cursor && grid.activeFocus ? 2 : 0
                  border.color: Theme.onSurface
                }
                contentItem: Text {
                  textFormat: Text.PlainText
                  horizontalAlignment: Text.AlignHCenter
                  verticalAlignment: Text.AlignVCenter
                  text: parent.modelData.day > 0 ? String(parent.modelData.day) : ""
                  font: Theme.bodySmall
                  color: !parent.enabled ? Theme.withOpacity(Theme.onSurface, 0.38)
                       : parent.modelData.start || parent.modelData.end ? Theme.onPrimary : Theme.onSurface
                }
              }
            }
          }
        }
      }
      AbstractButton {
        objectName: "monthsNext"
        Layout.alignment: Qt.AlignTop
        implicitWidth: 32
        implicitHeight: 32
        focusPolicy: Qt.NoFocus
        onClicked: state.showMonths(1)
        Accessible.name: "Next month"
        contentItem: Icon { name: "chevron_right"; size: 24 }
      }
    }
  }
  RowLayout {
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    Layout.topMargin: 12
    Item { Layout.fillWidth: true }
    AppButton {
      objectName: "rangeCancel"
      text: "Cancel"
      onClicked: picker.finish(undefined)
    }
    AppButton {
      objectName: "rangeSave"
      variant: "filled"
      text: "Save"
      enabled: state.complete
      onClicked: picker.finish(true)
    }
  }
}
