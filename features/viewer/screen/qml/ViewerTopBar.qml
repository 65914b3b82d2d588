import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.BurstPosition

// Back, the item's title and position, and the per-item buttons.
Item {
  id: bar
  property QtObject controller
  property bool shown: true
  height: 56
  y: shown ? 0 : -height * 0.2
  opacity: shown ? 1 : 0
  enabled: shown
  Behavior on y { NumberAnimation { duration: Theme.motion(200); easing.type: Easing.OutCubic } }
  Behavior on opacity { NumberAnimation { duration: Theme.motion(200); easing.type: Easing.OutCubic } }

  ViewerIconButton {
    id: back
    objectName: "viewerBack"
    anchors.left: parent.left
    anchors.leftMargin: 4
    anchors.verticalCenter: parent.verticalCenter
    glyph: "arrow_back"
    tip: "Back (Esc)"
    onClicked: bar.controller.trigger("back")
  }

  // The title takes the width the buttons leave.
  Column {
    anchors.left: back.right
    anchors.leftMargin: 4
    anchors.right: buttons.left
    anchors.rightMargin: 8
    anchors.verticalCenter: parent.verticalCenter
    spacing: 2
    MiddleText {
      objectName: "viewerTitle"
      width: parent.width
      visible: fullText !== ""
      fullText: bar.controller ? bar.controller.title : ""
      font: Theme.titleSmall
      color: Theme.onViewer
      style: Text.Raised
      styleColor: Theme.barrier
    }
    Row {
      width: parent.width
      Text {
        textFormat: Text.PlainText
        objectName: "viewerTitleDetails"
        width: Math.min(implicitWidth, parent.width - position.width)
        text: bar.controller && bar.controller.titleDetails !== "" ? bar.controller.titleDetails + " · " : ""
        font: Theme.bodySmall
        color: Theme.withOpacity(Theme.onViewer, 0.9)
        elide: Text.ElideRight
        maximumLineCount: 1
      }
      Text {
        id: position
        textFormat: Text.PlainText
        objectName: "viewerPosition"
        text: bar.controller ? bar.controller.positionText : ""
        font: Theme.bodySmall
        color: Theme.withOpacity(Theme.onViewer, 0.9)
      }
    }
  }

  Row {
    id: buttons
    anchors.right: parent.right
    anchors.rightMargin: 4
    anchors.verticalCenter: parent.verticalCenter
    spacing: 4
    // The shown photo's place in its burst; a tap compares the frames.
    BurstPositionButton {
      objectName: "viewerBurstPosition"
      anchors.verticalCenter: parent.verticalCenter
      frames: bar.controller ? bar.controller.burstFrames : []
      fileId: bar.controller ? bar.controller.currentId : ""
      mergedIds: bar.controller ? bar.controller.burstMerged : []
      onTapped: bar.controller.trigger("burstPosition")
    }
    // In an album, "Use as album cover", when the album screens are there to draw it.
    Loader {
      readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("AlbumCoverButton") : ""
      active: url !== "" && bar.controller && bar.controller.scopeCollectionId !== "" && !bar.controller.videoItem
      visible: active
      anchors.verticalCenter: parent.verticalCenter
      source: active ? url : ""
      onLoaded: {
        item.covers = Qt.binding(() => FeatureScreens.modelOf("AlbumCoverButton"))
        item.albumId = Qt.binding(() => bar.controller ? bar.controller.scopeCollectionId : "")
        item.fileId = Qt.binding(() => bar.controller ? bar.controller.currentId : "")
      }
    }
    Repeater {
      model: bar.controller ? bar.controller.topButtons : []
      delegate: ViewerIconButton {
        objectName: "viewerTop_" + modelData.name
        glyph: modelData.icon
        tip: modelData.tooltip
        enabled: modelData.enabled
        // "More" opens the item's menu at the button's bottom-right corner.
        onClicked: modelData.name === "more" ? bar.controller.showMenu(mapToGlobal(width, height))
                                             : bar.controller.trigger(modelData.name)
        // The enhance run's busy state turns.
        spinning: modelData.name === "enhancing"
        iconSize: spinning ? 18 : 24
      }
    }
  }
}
