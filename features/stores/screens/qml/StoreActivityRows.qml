import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// The stores' rows of the activity page: moving between the stores, then the stores whose last check
// found something. Each comes and goes with its state.
Item {
  id: rows
  property QtObject model: null
  property real inset: 16
  objectName: "storeActivityRows"
  implicitHeight: column.implicitHeight
  onModelChanged: if (model) model.prepare()

  Column {
    id: column
    width: rows.width
    Reveal {
      width: column.width
      shown: rows.model !== null && rows.model.move.shown === true
      MoveActivityRow {
        width: column.width
        inset: rows.inset
        view: rows.model ? rows.model.move : ({})
        onTapped: rows.model.openStorage()
        onPauseTapped: rows.model.togglePause()
      }
    }
    Reveal {
      width: column.width
      shown: rows.model !== null && rows.model.checks.length > 0
      Column {
        width: column.width
        Repeater {
          model: rows.model ? rows.model.checks : []
          delegate: AppRow {
            required property var modelData
            objectName: "checkActivity_" + modelData.id
            width: column.width
            iconName: "fact_check"
            title: modelData.title
            subtitle: modelData.subtitle
            subtitleLines: 4
            subtitleColor: Theme.error
            tap: () => rows.model.openStorage()
          }
        }
      }
    }
  }
}
