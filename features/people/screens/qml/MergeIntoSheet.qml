import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.People

// Whom to merge a person into: a title row, then one row per candidate with its top face, its name and
// the number of its photos and videos. Closes with the chosen row's key; any other close gives nothing.
AppSheet {
  id: sheet
  property string title: ""
  property var rows: []
  constraintMaxWidth: 560
  scrollable: false

  SheetPane {
    objectName: "mergeIntoSheet"
    Layout.fillWidth: true
    initialSize: 0.6
    minSize: 0.25
    maxSize: 1

    ListView {
      id: list
      objectName: "mergeIntoList"
      anchors.fill: parent
      clip: true
      boundsBehavior: Flickable.StopAtBounds
      ScrollBar.vertical: AppScrollBar {}
      model: sheet.rows
      header: Text {
        objectName: "mergeIntoTitle"
        x: 24
        width: list.width - 48
        height: 48
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        text: sheet.title
        font: Theme.titleLarge
        color: Theme.onSurface
        elide: Text.ElideRight
      }
      delegate: ItemDelegate {
        id: row
        required property var modelData
        required property int index
        objectName: "mergeIntoRow" + index
        width: list.width
        height: 56
        leftPadding: 24
        rightPadding: 24
        Accessible.name: modelData.name + ", " + modelData.count
        onClicked: sheet.finish(modelData.key)
        background: Rectangle { color: row.hovered || row.visualFocus ? Theme.hoverTint : "transparent" }
        contentItem: RowLayout {
          spacing: 16
          FaceAvatar {
            faceId: row.modelData.faceId
            size: 40
            instant: true
          }
          Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: row.modelData.name
            font: Theme.bodyLarge
            color: Theme.onSurface
            elide: Text.ElideRight
          }
          Text {
            textFormat: Text.PlainText
            text: row.modelData.count
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
          }
        }
      }
    }
  }
}
