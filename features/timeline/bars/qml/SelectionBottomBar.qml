import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The touch layouts' bar of selection actions at the bottom of the window: one cell per action, then
// "More" with the rest.
Rectangle {
  id: bar
  objectName: "selectionBottomBar"
  property QtObject model
  implicitHeight: 64
  color: Theme.surfaceContainer
  Behavior on color { ColorAnimation { duration: Theme.motion(200) } }
  // Text grows with the text size only up to 1.3 times here.
  readonly property real textCap: Math.min(1, 1.3 / Math.max(1, Theme.textScale))

  RowLayout {
    anchors.fill: parent
    spacing: 0
    Repeater {
      model: bar.model ? bar.model.bottomMainActions : []
      delegate: BottomCell {
        required property var modelData
        objectName: "bottom " + modelData.label
        iconName: modelData.icon
        text: modelData.shortLabel
        enabled: modelData.enabled
        onClicked: bar.model.trigger(modelData.kind, false)
      }
    }
    BottomCell {
      id: moreCell
      objectName: "bottomMore"
      visible: bar.model && bar.model.bottomMoreActions.length > 0
      iconName: "more_horiz"
      text: "More"
      enabled: bar.model && bar.model.bottomMoreEnabled
      onClicked: more.openBelow(moreCell)
    }
  }

  SelectionMoreMenu {
    id: more
    actions: bar.model ? bar.model.bottomMoreActions : []
    onTriggered: (kind, smaller) => bar.model.trigger(kind, smaller)
  }

  component BottomCell: AbstractButton {
    id: cell
    // A click leaves the keys with the grid; Tab still reaches the cell.
    focusPolicy: Qt.TabFocus
    property string iconName: ""
    Layout.fillWidth: true
    Layout.preferredWidth: 1
    Layout.fillHeight: true
    leftPadding: 2
    rightPadding: 2
    contentItem: Item {
     Column {
      width: parent.width
      anchors.verticalCenter: parent.verticalCenter
      spacing: 2
      Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: cell.iconName
        size: 24
        color: cell.enabled ? Theme.onSurfaceVariant : Theme.withOpacity(Theme.onSurface, 0.38)
      }
      Text {
        textFormat: Text.PlainText
        width: parent.width
        text: cell.text
        font.family: Theme.labelMedium.family
        font.weight: Theme.labelMedium.weight
        font.pixelSize: Theme.labelMedium.pixelSize * bar.textCap
        color: cell.enabled ? Theme.onSurface : Theme.withOpacity(Theme.onSurface, 0.38)
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        maximumLineCount: 1
      }
     }
    }
    background: Rectangle {
      radius: 12
      color: cell.hovered ? Theme.hoverTint : "transparent"
    }
  }
}
