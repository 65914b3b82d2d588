import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// Photos whose facts need a look, one kind at a time, with chips that count each kind.
FocusScope {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "reviewScreen"
  focus: true
  readonly property string filterName: model ? model.filterName : "guessedDate"

  Rectangle {
    anchors.fill: parent
    color: Theme.surface
  }

  // The grid of the chosen kind; a new kind makes a new grid.
  Loader {
    id: grid
    objectName: "reviewGrid"
    anchors.fill: parent
    focus: true
    readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("TimelineScreen") : ""
    function load() {
      if (url === "") return
      setSource(url, {
        model: FeatureScreens.modelOf("TimelineScreen"),
        routePage: {screen: "TimelineScreen", args: {scope: "review", review: screen.filterName}, title: "Review"}
      })
    }
    Component.onCompleted: load()
    onLoaded: {
      item.canGoBack = Qt.binding(() => screen.canGoBack)
      item.back.connect(() => screen.back())
      header.parent = item.headerSlot
      empty.parent = item.overlaySlot
    }
  }
  onFilterNameChanged: grid.load()

  Column {
    id: header
    objectName: "reviewHeader"
    width: parent ? parent.width : 0
    spacing: 4
    Flickable {
      width: parent.width
      height: 36 * Theme.textScale + 12
      contentWidth: chipRow.width
      contentHeight: height
      leftMargin: 16
      rightMargin: 16
      clip: true
      boundsBehavior: Flickable.StopAtBounds
      Row {
        id: chipRow
        y: (parent.height - height) / 2
        spacing: 8
        Repeater {
          model: screen.model ? screen.model.chips : []
          delegate: Chip {
            required property int index
            required property var modelData
            objectName: "reviewChip " + index
            text: modelData.label
            selected: modelData.selected
            onClicked: screen.model.choose(index)
          }
        }
        Chip {
          objectName: "nearDuplicatesChip"
          iconName: "filter_none"
          text: screen.model ? screen.model.nearLabel : "Near duplicates"
          onClicked: screen.model.openDuplicates()
        }
        FadeIn {
          visible: screen.model !== null && screen.model.failedLabel !== ""
          width: visible ? failedChip.implicitWidth : 0
          height: failedChip.implicitHeight
          duration: Theme.motion(180)
          Chip {
            id: failedChip
            objectName: "failedUploadsChip"
            iconName: "error"
            text: screen.model ? screen.model.failedLabel : ""
            onClicked: screen.model.openFailedUploads()
          }
        }
      }
    }
    Text {
      x: 16
      width: parent.width - 32
      visible: text !== ""
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: screen.model ? screen.model.note : ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
    }
    Item { width: 1; height: 4 }
  }

  EmptyState {
    id: empty
    objectName: "reviewEmpty"
    anchors.fill: parent
    visible: grid.item !== null && grid.item.controller !== null && grid.item.controller.isEmpty
    iconName: "check_circle"
    title: screen.model ? screen.model.emptyTitle : ""
  }

  component Chip: AbstractButton {
    id: chip
    property bool selected: false
    property string iconName: ""
    implicitHeight: 32
    implicitWidth: chipContent.implicitWidth + 24
    Accessible.name: text
    contentItem: Row {
      id: chipContent
      spacing: 6
      leftPadding: 12
      anchors.verticalCenter: parent.verticalCenter
      Icon {
        visible: chip.iconName !== ""
        name: chip.iconName
        size: 18
        anchors.verticalCenter: parent.verticalCenter
        color: chip.selected ? Theme.surface : Theme.onSurfaceVariant
      }
      Text {
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        text: chip.text
        font: Theme.labelLarge
        color: chip.selected ? Theme.surface : Theme.onSurface
      }
    }
    background: Rectangle {
      radius: 8
      color: chip.selected ? Theme.onSurface : chip.hovered ? Theme.hoverTint : "transparent"
      border.width: chip.selected ? 0 : 1
      border.color: Theme.outline
    }
  }
}
