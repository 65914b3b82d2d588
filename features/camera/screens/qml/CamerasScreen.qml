import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.CameraCable

// The cameras set up for import over Wi-Fi with their last pull, adding one, and the memory cards.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  property var routePage: null
  signal back()
  readonly property bool loaded: model !== null && model.loaded
  readonly property var rows: model ? model.rows : []
  objectName: "camerasScreen"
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
        Layout.leftMargin: screen.canGoBack ? 8 : frame.side + 16
        Layout.fillWidth: true
        text: "Cameras"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  PageFrame {
    id: frame
    visible: screen.loaded
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom

    Repeater {
      model: screen.rows
      delegate: AppRow {
        required property var modelData
        required property int index
        objectName: "cameraRow" + index
        Layout.fillWidth: true
        iconName: modelData.icon
        title: modelData.title
        subtitle: modelData.subtitle
        chevron: true
        tap: () => screen.model.open("/camera/" + modelData.id)
      }
    }
    AppRow {
      objectName: "addCameraRow"
      visible: screen.rows.length > 0
      Layout.fillWidth: true
      iconName: "add"
      title: "Add a camera"
      tap: () => screen.model.open("/camera/add")
    }
    EmptyState {
      objectName: "noCameras"
      visible: screen.rows.length === 0
      Layout.fillWidth: true
      iconName: "photo_camera"
      title: "Bring photos in from a camera"
      text: "Over Wi-Fi, straight into the library: OM System, Olympus, GoPro, Ricoh GR, Canon, Nikon, Sony, Fujifilm, Panasonic and others."
      action: AppButton {
        objectName: "addFirstCamera"
        variant: "filled"
        text: "Add a camera"
        onClicked: screen.model.open("/camera/add")
      }
    }
    CardsSection {
      Layout.fillWidth: true
      model: screen.model ? screen.model.cards : null
    }
  }
}
