import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// Search by what is in a photo: the switch, and under its title the model's state or the scan's line,
// cross-faded when it changes, with the one action that state offers. What the row asks before a
// download or a removal comes from the model and goes back to it.
Item {
  id: row
  property QtObject model: null
  objectName: "contentSearchRow"
  visible: model !== null && model.shown
  implicitHeight: visible ? body.implicitHeight : 0
  height: implicitHeight

  Connections {
    target: row.model
    ignoreUnknownSignals: true
    function onConfirmAsked(title, text, confirmLabel) {
      Dialogs.confirmDialog(row, {title: title, text: text, confirmLabel: confirmLabel},
                            (yes) => { if (row.model) row.model.answer(yes) })
    }
    function onChoiceAsked(title, notes, choices) {
      Dialogs.showAppNotesDialog(row, title, choices, notes,
                                 (value) => { if (row.model) row.model.answer(value === undefined ? null : value) })
    }
  }

  Column {
    id: body
    width: row.width
    AppRow {
      id: switchRow
      objectName: "contentSearchSwitch"
      width: parent.width
      title: row.model ? row.model.title : ""
      iconName: "image_search"
      switchValue: row.model ? row.model.on : false
      switchAction: (on) => row.model.toggled(on)
    }
    FadeSwitcher {
      objectName: "contentSearchLine"
      // Under the title: past the row's inset, its icon and the icon's gap.
      x: switchRow.leftPadding + 38
      width: parent.width - x - switchRow.rightPadding
      duration: Theme.fadeMs
      animateSize: true
      key: row.model ? row.model.lineKey + "|" + row.model.actionLabel : ""
      component: Column {
        width: parent ? parent.width : 0
        bottomPadding: 8
        spacing: 6
        Text {
          objectName: "contentSearchLineText"
          width: parent.width
          visible: text !== ""
          text: row.model ? row.model.lineText : ""
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          maximumLineCount: row.model ? row.model.lineLines : 2
          elide: Text.ElideRight
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
        }
        AppProgress {
          objectName: "contentSearchProgress"
          visible: row.model !== null && row.model.fraction >= 0
          width: parent.width
          value: row.model && row.model.fraction <= 1 ? row.model.fraction : -1
        }
        AppButton {
          objectName: "contentSearchAction"
          visible: text !== ""
          x: -leftPadding
          variant: "text"
          leftPadding: 0
          rightPadding: 0
          topInset: 0
          bottomInset: 0
          height: 36
          text: row.model ? row.model.actionLabel : ""
          onClicked: row.model.actionPressed()
        }
      }
    }
  }
}
