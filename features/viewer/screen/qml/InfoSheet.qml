import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The info panel's body, in the inspector beside the pages or in the sheet over them: the notice, the
// facts and the technical rows on the left, the edits and the editor on the right; one column when narrow.
Item {
  id: sheet
  property QtObject panel
  property var pal: Theme
  property bool inSheet: true
  readonly property bool twoColumns: width >= 720
  readonly property real gap: 12
  // Escape in one of the editor's fields.
  signal leaveRequested()

  Flickable {
    id: flick
    objectName: "infoScroll"
    anchors.fill: parent
    contentWidth: width
    contentHeight: content.height
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: AppScrollBar { ink: sheet.pal.onSurfaceVariant }

    Item {
      id: content
      width: flick.width
      readonly property real columnWidth: sheet.twoColumns ? width / 2 : width
      readonly property bool rightShown: sheet.panel ? sheet.panel.showRight : false
      height: 8 + (sheet.twoColumns
                   ? Math.max(facts.height + sheet.gap + technical.height, rightColumn.visible ? rightColumn.height : 0)
                   : facts.height + (rightColumn.visible ? sheet.gap + rightColumn.height : 0)
                     + sheet.gap + technical.height) + 8

      Column {
        id: facts
        objectName: "infoFacts"
        y: 8
        width: content.columnWidth
        Repeater {
          model: sheet.panel ? sheet.panel.notice.concat(sheet.panel.facts) : []
          delegate: InfoRowView {
            width: facts.width
            pal: sheet.pal
            icon: modelData.icon
            title: modelData.title
            subtitle: modelData.subtitle
            dense: modelData.dense
            actions: modelData.actions
            chips: modelData.chips
            chipsAct: modelData.chipsAct
            onAction: (name) => sheet.panel.runAction(name)
            onChipClicked: (id) => sheet.panel.openChip(modelData.kind, id)
          }
        }
        // The stores that keep the file, when the store screens give that row.
        Loader {
          id: keptIn
          objectName: "infoKeptIn"
          readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("KeptInRow") : ""
          readonly property QtObject rows: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("KeptInRows") : null
          readonly property string fileId: sheet.panel ? sheet.panel.fileId : ""
          width: facts.width
          active: url !== "" && rows !== null && fileId !== ""
          visible: active
          source: url
          onLoaded: item.model = Qt.binding(() => keptIn.rows ? keptIn.rows.forFile(keptIn.fileId) : null)
        }
        // The people in the photo, from the people screens' own row.
        InfoRowView {
          id: peopleRow
          objectName: "infoPeople"
          readonly property QtObject row: sheet.panel ? sheet.panel.people : null
          visible: row !== null && row.chips !== undefined && row.chips.length > 0
          width: facts.width
          pal: sheet.pal
          icon: "people"
          iconTop: 12
          Loader {
            width: parent ? parent.width : 0
            active: peopleRow.visible
            source: "qrc:/qt/qml/Ombrel/People/qml/PeopleInPhoto.qml"
            onLoaded: item.model = Qt.binding(() => peopleRow.row)
          }
        }
      }

      Column {
        id: rightColumn
        objectName: "infoRight"
        visible: content.rightShown
        x: sheet.twoColumns ? content.columnWidth : 0
        y: sheet.twoColumns ? 8 : facts.y + facts.height + sheet.gap
        width: content.columnWidth
        Repeater {
          model: sheet.panel ? sheet.panel.right : []
          delegate: InfoRowView {
            width: rightColumn.width
            pal: sheet.pal
            icon: modelData.icon
            title: modelData.title
            subtitle: modelData.subtitle
            dense: modelData.dense
            actions: modelData.actions
            onAction: (name) => sheet.panel.runAction(name)
          }
        }
        // A fresh editor for every file.
        Repeater {
          model: sheet.panel && sheet.panel.editor ? [sheet.panel.editor] : []
          delegate: MetadataEditorView {
            objectName: "infoEditor"
            width: rightColumn.width
            pal: sheet.pal
            model: modelData
            onLeaveRequested: sheet.leaveRequested()
          }
        }
      }

      Column {
        id: technical
        objectName: "infoTechnical"
        y: sheet.twoColumns || !rightColumn.visible
           ? facts.y + facts.height + sheet.gap
           : rightColumn.y + rightColumn.height + sheet.gap
        width: content.columnWidth
        Repeater {
          model: sheet.panel ? sheet.panel.technical : []
          delegate: InfoRowView {
            width: technical.width
            pal: sheet.pal
            icon: modelData.icon
            title: modelData.title
            subtitle: modelData.subtitle
            dense: modelData.dense
            actions: modelData.actions
            onAction: (name) => sheet.panel.runAction(name)
          }
        }
      }
    }
  }
}
