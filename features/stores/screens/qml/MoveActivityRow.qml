import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// How moving between the stores goes, as one row of the activity page; a tap leads to the stores.
AbstractButton {
  id: row
  property var view: ({})
  property real inset: 16
  signal tapped()
  signal pauseTapped()
  objectName: "moveActivityRow"
  implicitHeight: body.implicitHeight + 24
  hoverEnabled: true
  Accessible.name: "Moving between stores"
  onClicked: row.tapped()

  background: Rectangle {
    color: row.hovered ? Theme.hoverTint : "transparent"
  }
  contentItem: Item {}
  RowLayout {
    id: body
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.top: parent.top
    anchors.topMargin: 12
    anchors.leftMargin: row.inset
    anchors.rightMargin: row.inset - 8
    spacing: 8
    ColumnLayout {
      Layout.fillWidth: true
      spacing: 4
      Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: "Moving between stores"
        font: Theme.titleSmall
        color: Theme.onSurface
      }
      Text {
        objectName: "moveActivityLines"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: row.view.lines || ""
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
      Repeater {
        model: row.view.incoming || []
        delegate: RowLayout {
          required property var modelData
          Layout.fillWidth: true
          spacing: 0
          Text {
            textFormat: Text.PlainText
            text: "To "
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
          }
          StoreDot {
            colorIndex: modelData.colour
            diameter: Theme.bodySmall.pixelSize * 0.62
            Layout.rightMargin: Theme.bodySmall.pixelSize * 0.62 * 0.6
          }
          Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: modelData.name + modelData.text
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
            elide: Text.ElideRight
          }
        }
      }
      AppProgress {
        visible: row.view.barShown === true
        Layout.fillWidth: true
        Layout.topMargin: 4
        value: row.view.share === undefined ? -1 : row.view.share
      }
    }
    AppButton {
      objectName: "moveActivityPause"
      visible: row.view.pauseShown === true
      Layout.alignment: Qt.AlignTop
      text: row.view.pauseLabel || ""
      onClicked: row.pauseTapped()
    }
  }
}
