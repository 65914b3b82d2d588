import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.FilesDrop

// The folder path bar: "Files", then each folder down to the one shown (the last one disabled). It
// scrolls sideways and starts from its end, so the folder shown stays in view.
Flickable {
  id: bar
  property var crumbs: []
  signal go(string id)
  signal dropped(QtObject drag, var id)
  contentWidth: crumbRow.width
  contentHeight: height
  clip: true
  flickableDirection: Flickable.HorizontalFlick
  boundsBehavior: Flickable.StopAtBounds
  onContentWidthChanged: contentX = Math.max(0, contentWidth - width)
  onWidthChanged: contentX = Math.max(0, contentWidth - width)

  Row {
    id: crumbRow
    height: bar.height
    Repeater {
      model: bar.crumbs
      Row {
        required property var modelData
        required property int index
        readonly property bool last: index === bar.crumbs.length - 1
        height: crumbRow.height
        Icon {
          visible: index > 0
          anchors.verticalCenter: parent.verticalCenter
          name: "chevron_right"
          size: 18
        }
        ToolButton {
          objectName: "filesCrumb_" + index
          anchors.verticalCenter: parent.verticalCenter
          enabled: !parent.last || index === 0
          implicitHeight: 36
          leftPadding: 8
          rightPadding: 8
          focusPolicy: Qt.NoFocus
          onClicked: bar.go(modelData.id)
          contentItem: Text {
            textFormat: Text.PlainText
            text: modelData.name
            font: Theme.titleMedium
            color: crumbTarget.lit ? Theme.onPrimary : parent.parent.last ? Theme.onSurface : Theme.onSurfaceVariant
            elide: Text.ElideRight
            width: Math.min(implicitWidth, 220)
            verticalAlignment: Text.AlignVCenter
          }
          background: Rectangle {
            radius: 8
            color: crumbTarget.lit ? Theme.primary : parent.hovered && parent.enabled ? Theme.hoverTint : "transparent"
          }
          // Each crumb takes drops into its folder; all but the folder shown open when a drag hovers.
          FilesDropTarget {
            id: crumbTarget
            anchors.fill: parent
            folderId: modelData.id === "" ? null : modelData.id
            opens: !parent.parent.last
            onDragDropped: (drag) => bar.dropped(drag, folderId)
            onOpenRequested: bar.go(modelData.id)
          }
        }
      }
    }
  }
}
