import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// What a screen shows when it has nothing to list: an icon, a title, an optional text and action.
Item {
  id: root
  property string iconName: ""
  property string title: ""
  property string text: ""
  property Item action
  implicitWidth: Math.min(420, column.implicitWidth) + 64
  implicitHeight: column.implicitHeight + 64

  FadeIn {
    anchors.fill: parent
    Item {
      width: root.width
      height: root.height
      ColumnLayout {
        id: column
        width: Math.min(420, root.width - 64)
        anchors.horizontalCenter: parent.horizontalCenter
        // A little above the centre.
        y: Math.max(32, (root.height - implicitHeight) / 2 * 0.8)
        spacing: 0
        Icon {
          Layout.alignment: Qt.AlignHCenter
          name: root.iconName
          size: 40
        }
        Text {
          textFormat: Text.PlainText
          Layout.fillWidth: true
          Layout.topMargin: 16
          text: root.title
          font: Theme.titleMedium
          color: Theme.onSurface
          horizontalAlignment: Text.AlignHCenter
          wrapMode: Text.Wrap
        }
        Text {
          textFormat: Text.PlainText
          Layout.fillWidth: true
          Layout.topMargin: 4
          visible: root.text !== ""
          text: root.text
          font: Theme.bodyMedium
          color: Theme.onSurfaceVariant
          horizontalAlignment: Text.AlignHCenter
          wrapMode: Text.Wrap
        }
        Item {
          id: actionSlot
          Layout.alignment: Qt.AlignHCenter
          Layout.topMargin: 16
          visible: root.action !== null
          implicitWidth: root.action ? root.action.implicitWidth : 0
          implicitHeight: root.action ? root.action.implicitHeight : 0
        }
      }
    }
  }
  onActionChanged: if (action) action.parent = actionSlot
  Component.onCompleted: if (action) action.parent = actionSlot
}
