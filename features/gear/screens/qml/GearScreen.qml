import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The cameras, phones, lenses, focal lengths and apertures of the library; every row opens its photos.
FocusScope {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "gearScreen"
  focus: true

  Rectangle {
    anchors.fill: parent
    color: Theme.surface
  }

  Component.onCompleted: if (model) model.watch()
  Component.onDestruction: if (model) model.unwatch()

  function openRow(section, index, title) {
    if (!screen.model) return
    const ids = screen.model.idsOf(section, index)
    if (ids.length === 0) return
    PageRoutes.pushRouteWithContainer(screen, gridPage, "", {
      model: FeatureScreens.modelOf("TimelineScreen"),
      routePage: {key: PageRoutes.nextKey(), args: {scope: "files", ids: ids, title: title}}
    })
  }

  Component {
    id: gridPage
    FocusScope {
      id: page
      property var model: null
      property var routePage: null
      Loader {
        id: grid
        anchors.fill: parent
        focus: true
        Component.onCompleted: setSource(FeatureScreens.urlOf("TimelineScreen"),
                                         {model: page.model, routePage: page.routePage, canGoBack: true})
      }
      Connections {
        target: grid.item
        ignoreUnknownSignals: true
        function onBack() { PageRoutes.pop(page) }
      }
    }
  }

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
        Layout.leftMargin: screen.canGoBack ? 8 : 24
        Layout.fillWidth: true
        text: "Gear"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  readonly property string phase: model ? model.phase : "counting"

  EmptyState {
    objectName: "gearFailed"
    anchors.centerIn: parent
    visible: screen.phase === "failed"
    iconName: "error_outline"
    title: "Could not load gear"
    text: "The local index could not be read."
    action: AppButton {
      text: "Try again"
      onClicked: if (screen.model) screen.model.retry()
    }
  }

  EmptyState {
    objectName: "gearEmpty"
    anchors.centerIn: parent
    visible: screen.phase === "empty"
    iconName: "photo_camera"
    title: "No camera named yet"
    text: "Photos from a camera or a phone carry its name, where screenshots and photos out of chats mostly do not."
  }

  // The placeholder of the first count.
  PageFrame {
    objectName: "gearCounting"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.phase === "counting"
    Accessible.name: "Counting"
    SectionHeader { Layout.fillWidth: true; title: "Cameras"; topGap: 8 }
    Repeater {
      model: [0.62, 0.45, 0.7, 0.38, 0.5]
      delegate: Item {
        required property var modelData
        Layout.fillWidth: true
        implicitHeight: 56
        Accessible.ignored: true
        Rectangle {
          x: 24
          anchors.verticalCenter: parent.verticalCenter
          width: (parent.width - 48) * modelData
          height: 12
          radius: 6
          color: Theme.surfaceContainerHigh
        }
      }
    }
  }

  FadeIn {
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.phase === "ready"
    armed: visible
    duration: Theme.motion(180)
    PageFrame {
      objectName: "gearPage"
      anchors.fill: parent
      Text {
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.bottomMargin: 8
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: "Counted on this device from the details each photo carries. A row opens its photos."
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }

      SectionHeader { Layout.fillWidth: true; visible: cameraRows.count > 0; title: "Cameras" }
      Repeater {
        id: cameraRows
        model: screen.model ? screen.model.cameras : []
        delegate: AppRow {
          required property var modelData
          objectName: "camera " + modelData.index
          Layout.fillWidth: true
          iconName: modelData.icon
          title: modelData.name
          subtitle: modelData.subtitle
          value: modelData.count
          tap: () => screen.openRow("cameras", modelData.index, modelData.name)
        }
      }
      AppRow {
        objectName: "camerasMore"
        Layout.fillWidth: true
        visible: screen.model && screen.model.camerasMore !== ""
        iconName: screen.model && screen.model.showAllCameras ? "expand_less" : "expand_more"
        title: screen.model ? screen.model.camerasMore : ""
        tap: () => screen.model.toggleCameras()
      }
      Text {
        objectName: "noCamera"
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.topMargin: 4
        visible: text !== ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: screen.model ? screen.model.noCameraLine : ""
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
      }

      SectionHeader { Layout.fillWidth: true; visible: lensRows.count > 0; title: "Lenses" }
      Repeater {
        id: lensRows
        model: screen.model ? screen.model.lenses : []
        delegate: AppRow {
          required property var modelData
          objectName: "lens " + modelData.index
          Layout.fillWidth: true
          iconName: modelData.icon
          title: modelData.name
          subtitle: modelData.subtitle
          value: modelData.count
          tap: () => screen.openRow("lenses", modelData.index, modelData.name)
        }
      }
      AppRow {
        objectName: "lensesMore"
        Layout.fillWidth: true
        visible: screen.model && screen.model.lensesMore !== ""
        iconName: screen.model && screen.model.showAllLenses ? "expand_less" : "expand_more"
        title: screen.model ? screen.model.lensesMore : ""
        tap: () => screen.model.toggleLenses()
      }

      SectionHeader { Layout.fillWidth: true; visible: focalRows.count > 0; title: "Focal lengths" }
      Repeater {
        id: focalRows
        model: screen.model ? screen.model.focalLengths : []
        delegate: GearShareRow {
          required property var modelData
          Layout.fillWidth: true
          label: modelData.label
          count: modelData.count
          fraction: modelData.fraction
          onOpened: screen.openRow("focal", modelData.index, modelData.label)
        }
      }

      SectionHeader { Layout.fillWidth: true; visible: apertureRows.count > 0; title: "Apertures" }
      Repeater {
        id: apertureRows
        model: screen.model ? screen.model.apertures : []
        delegate: GearShareRow {
          required property var modelData
          Layout.fillWidth: true
          label: modelData.label
          count: modelData.count
          fraction: modelData.fraction
          onOpened: screen.openRow("apertures", modelData.index, modelData.label)
        }
      }
    }
  }
}
