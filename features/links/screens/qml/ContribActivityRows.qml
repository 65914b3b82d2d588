import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// What visitors sent through links, among the activity sections: one tappable line per link with files
// still marked new or uploads that wait for a look. Its height follows the rows, so it shows only while
// there is something to say. `model` is a ContribActivityModel, watched while this shows.
Item {
  id: rows
  property QtObject model: null
  property real inset: 16
  objectName: "contribActivityRows"

  property QtObject watchedOn: null
  function watchModel() {
    if (watchedOn === model) return
    if (watchedOn) watchedOn.watch(false)
    watchedOn = model
    if (model) model.watch(true)
  }
  onModelChanged: watchModel()
  Component.onCompleted: watchModel()
  Component.onDestruction: if (watchedOn) watchedOn.watch(false)

  implicitHeight: rows.model && rows.model.shown ? column.implicitHeight : 0
  Behavior on implicitHeight {
    NumberAnimation { duration: Theme.motion(200); easing.type: Easing.InOutCubic }
  }
  clip: true

  Column {
    id: column
    width: rows.width
    Repeater {
      model: rows.model ? rows.model.rows : []
      delegate: Rectangle {
        id: line
        required property var modelData
        objectName: "contribActivity_" + modelData.key
        width: column.width
        implicitHeight: texts.implicitHeight + 20
        color: tapArea.containsMouse ? Theme.surfaceContainerHigh : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: modelData.title
        RowLayout {
          anchors.fill: parent
          anchors.leftMargin: rows.inset
          anchors.rightMargin: Math.max(0, rows.inset - 8)
          spacing: 8
          ColumnLayout {
            id: texts
            Layout.fillWidth: true
            spacing: 2
            Text {
              Layout.fillWidth: true
              textFormat: Text.PlainText
              elide: Text.ElideRight
              text: line.modelData.title
              font: Theme.titleSmall
              color: Theme.onSurface
            }
            Text {
              Layout.fillWidth: true
              textFormat: Text.PlainText
              wrapMode: Text.Wrap
              maximumLineCount: 2
              elide: Text.ElideRight
              text: line.modelData.subtitle
              font: Theme.bodySmall
              color: Theme.onSurfaceVariant
            }
          }
          Icon {
            name: "chevron_right"
            size: 24
            color: Theme.onSurfaceVariant
          }
        }
        MouseArea {
          id: tapArea
          anchors.fill: parent
          hoverEnabled: true
          cursorShape: Qt.PointingHandCursor
          onClicked: rows.model.open(line.modelData.key)
        }
      }
    }
  }
}
