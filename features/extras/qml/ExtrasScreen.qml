import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The features most owners never need, each leading to its own page.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "extrasScreen"
  color: Theme.surface
  focus: true

  Item {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    RowLayout {
      anchors.fill: parent
      spacing: 0
      ToolButton {
        visible: screen.canGoBack
        Layout.leftMargin: 8
        implicitWidth: 40
        implicitHeight: 40
        display: AbstractButton.IconOnly
        Accessible.name: "Back"
        onClicked: screen.back()
        contentItem: Icon { name: "arrow_back"; size: 22 }
        background: ToolBackground { radius: 20 }
      }
      OneLineText {
        Layout.leftMargin: screen.canGoBack ? 8 : frame.side + (Theme.compact ? 24 : 16)
        Layout.fillWidth: true
        text: "Extras"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  PageFrame {
    id: frame
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    Text {
      Layout.fillWidth: true
      Layout.leftMargin: Theme.compact ? 24 : 16
      Layout.rightMargin: Theme.compact ? 24 : 16
      Layout.bottomMargin: 8
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: "Things most people never need. Each stays out of the way until you set it up."
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
    Repeater {
      model: screen.model ? screen.model.rows : []
      delegate: AppRow {
        required property var modelData
        objectName: "extra " + modelData.title
        Layout.fillWidth: true
        iconName: modelData.icon
        title: modelData.title
        subtitle: modelData.text
        subtitleLines: 2
        value: modelData.value
        chevron: true
        tap: () => { if (AppRoot.shell) AppRoot.shell.push(modelData.route) }
      }
    }
  }
}
