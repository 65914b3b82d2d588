import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The kit's date dialog: a month of days and the same day typed as "dd/mm/yyyy". Its state is the
// DatePickModel; OK finishes with true.
AppDialog {
  id: dialog
  property DatePickModel model
  minWidth: 280
  maxWidth: 360

  PickerKeys {
    picker: dialog.contentItem
  }

  Text {
    objectName: "datePickSelected"
    textFormat: Text.PlainText
    Layout.fillWidth: true
    Layout.bottomMargin: 8
    text: dialog.model ? dialog.model.selectedText : ""
    font: Theme.headlineSmall
    color: Theme.onSurface
    elide: Text.ElideRight
  }

  RowLayout {
    Layout.fillWidth: true
    Text {
      objectName: "datePickMonth"
      textFormat: Text.PlainText
      Layout.fillWidth: true
      text: dialog.model ? dialog.model.monthTitle : ""
      font: Theme.titleSmall
      color: Theme.onSurfaceVariant
    }
    ToolButton {
      objectName: "datePickPrevious"
      enabled: dialog.model && dialog.model.canShowPrevious
      Accessible.name: "Previous month"
      contentItem: Icon { name: "chevron_left"; opacity: parent.enabled ? 1 : 0.38 }
      background: ToolBackground { tinted: false; radius: 6 }
      onClicked: dialog.model.showPrevious()
    }
    ToolButton {
      objectName: "datePickNext"
      enabled: dialog.model && dialog.model.canShowNext
      Accessible.name: "Next month"
      contentItem: Icon { name: "chevron_right"; opacity: parent.enabled ? 1 : 0.38 }
      background: ToolBackground { tinted: false; radius: 6 }
      onClicked: dialog.model.showNext()
    }
  }

  DayOfWeekRow {
    Layout.fillWidth: true
    locale: Qt.locale("en_GB")
    delegate: Text {
      required property string shortName
      textFormat: Text.PlainText
      text: shortName.charAt(0)
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      horizontalAlignment: Text.AlignHCenter
    }
  }

  MonthGrid {
    id: grid
    objectName: "datePickGrid"
    Layout.fillWidth: true
    // Six weeks of 36 px rows: a month never changes the dialog's height.
    Layout.preferredHeight: 6 * 36 + 5 * spacing
    locale: Qt.locale("en_GB")
    year: dialog.model ? dialog.model.shownYear : 2000
    month: dialog.model ? dialog.model.shownMonth : 0
    delegate: AbstractButton {
      id: dayButton
      required property int day
      required property int month
      required property int year
      required property bool today
      objectName: "datePickDay"
      readonly property bool inMonth: month === grid.month
      readonly property bool chosen: dialog.model !== null && dialog.model.isSelected(year, month, day)
      // The model's change signal re-reads both.
      readonly property bool open: dialog.model !== null && inMonth && dialog.model.selectable(year, month, day)
      enabled: open
      visible: inMonth
      implicitWidth: 36
      implicitHeight: 36
      text: day
      Accessible.name: day + " " + (month + 1) + " " + year
      contentItem: Text {
        textFormat: Text.PlainText
        text: dayButton.day
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font: Theme.bodyMedium
        color: dayButton.chosen ? Theme.onPrimary
             : !dayButton.open ? Theme.withOpacity(Theme.onSurface, 0.38)
             : dayButton.today ? Theme.primary : Theme.onSurface
      }
      background: Rectangle {
        anchors.centerIn: parent
        width: 34
        height: 34
        radius: 17
        color: dayButton.chosen ? Theme.primary : "transparent"
        border.width: dayButton.today && !dayButton.chosen ? 1 : 0
        border.color: Theme.primary
        FocusRing { shown: dayButton.visualFocus; ringRadius: 17 }
      }
      onClicked: dialog.model.choose(year, month, day)
    }
  }

  AppTextField {
    id: typedField
    objectName: "datePickTyped"
    Layout.fillWidth: true
    Layout.topMargin: 8
    placeholderText: "dd/mm/yyyy"
    text: dialog.model ? dialog.model.typed : ""
    inputMethodHints: Qt.ImhDate
    onTextEdited: dialog.model.setTyped(text)
  }
  Text {
    objectName: "datePickProblem"
    textFormat: Text.PlainText
    Layout.fillWidth: true
    visible: dialog.model !== null && dialog.model.typedProblem !== ""
    text: dialog.model ? dialog.model.typedProblem : ""
    font: Theme.bodySmall
    color: Theme.error
  }

  actions: [
    AppButton {
      objectName: "cancelButton"
      text: "Cancel"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(false)
    },
    AppButton {
      objectName: "okButton"
      text: "OK"
      enabled: dialog.model !== null && dialog.model.canConfirm
      DialogRole.kind: DialogRole.Action
      onClicked: dialog.finish(true)
    }
  ]
}
