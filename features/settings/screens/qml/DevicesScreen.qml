import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// "Devices": every device of the library, what happened to the removed ones, and the removal itself.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "devicesScreen"
  color: Theme.surface
  focus: true
  readonly property string state_: model ? model.state : "loading"
  readonly property real pagePadding: Theme.compact ? 24 : 16

  Component.onCompleted: if (model) model.setShown(true)
  Component.onDestruction: if (model) model.setShown(false)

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
        text: "Back"
        display: AbstractButton.IconOnly
        Accessible.name: "Back"
        onClicked: screen.back()
        contentItem: Icon { name: "arrow_back"; size: 22 }
        background: ToolBackground { radius: 20 }
      }
      OneLineText {
        Layout.leftMargin: screen.canGoBack ? 8 : 16
        Layout.fillWidth: true
        text: "Devices"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  EmptyState {
    objectName: "devicesFailed"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.state_ === "failed"
    iconName: "error_outline"
    title: "Could not load the devices"
    text: "The local index could not be read."
    action: AppButton {
      objectName: "devicesTryAgain"
      variant: "filled"
      text: "Try again"
      onClicked: screen.model.tryAgain()
    }
  }

  EmptyState {
    objectName: "devicesEmpty"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.state_ === "empty"
    iconName: "devices"
    title: "No devices yet"
    text: "A device appears here after its first sync."
  }

  FadeIn {
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.state_ === "list"
    armed: visible
    duration: Theme.fadeMs
    PageFrame {
      anchors.fill: parent

      Notice {
        objectName: "selfRemovedNotice"
        visible: screen.model !== null && screen.model.selfNotice.title !== undefined
        iconName: "block"
        title: visible ? screen.model.selfNotice.title : ""
        text: visible ? screen.model.selfNotice.text : ""
        AppButton {
          objectName: "noticeLostDevice"
          text: "Lost a device"
          onClicked: screen.model.openLostDevice()
        }
      }
      Repeater {
        model: screen.model ? screen.model.newNotices : []
        delegate: Notice {
          required property var modelData
          required property int index
          objectName: "newDeviceNotice" + index
          iconName: "devices"
          title: modelData.title
          text: modelData.text
          AppButton {
            objectName: "itIsMine"
            text: "It is mine"
            onClicked: screen.model.itIsMine(modelData.id)
          }
          AppButton {
            objectName: "noticeRemove"
            visible: modelData.canRemove
            variant: "outlined"
            text: "Remove"
            onClicked: screen.model.askRemove(modelData.id)
          }
        }
      }
      Repeater {
        model: screen.model ? screen.model.rows : []
        delegate: AppRow {
          required property var modelData
          required property int index
          objectName: "deviceRow" + index
          Layout.fillWidth: true
          iconName: modelData.icon
          title: modelData.title
          subtitle: modelData.subtitle
          subtitleLines: 2
          subtitleColor: modelData.warns ? Theme.error : "transparent"
          value: modelData.value
          dot: modelData.dot
          chevron: modelData.tappable
          tap: modelData.tappable ? (() => screen.showDetails(modelData.id)) : null
        }
      }
      SectionHeader {
        Layout.fillWidth: true
        title: "If a device is gone"
      }
      AppRow {
        objectName: "devicesLostDevice"
        Layout.fillWidth: true
        iconName: "phonelink_erase"
        title: "Lost a device"
        subtitle: "What removing it does, and the steps after"
        chevron: true
        tap: () => screen.model.openLostDevice()
      }
    }
  }

  function showDetails(id) {
    const details = screen.model.details(id)
    if (!details.title) return
    Dialogs.showAppDialog(screen, detailsComponent, {title: details.title, paragraphs: details.paragraphs,
                                                     removeLabel: details.removeLabel},
                          (remove) => { if (remove === true && screen.model) screen.model.askRemove(id) })
  }

  Connections {
    target: screen.model
    function onAskConfirm(id, title, text, confirmLabel) {
      Dialogs.confirmDialog(screen, {title: title, text: text, confirmLabel: confirmLabel, destructive: true},
                            (yes) => { if (yes && screen.model) screen.model.confirmedRemove(id) })
    }
  }

  Component {
    id: detailsComponent
    DeviceDetailsDialog {}
  }

  // A warning card: icon, title, text and its buttons, wrapped from the end.
  component Notice: Rectangle {
    id: notice
    property string iconName: ""
    property string title: ""
    property string text: ""
    default property alias actions: actionRow.data
    Layout.fillWidth: true
    Layout.leftMargin: screen.pagePadding
    Layout.rightMargin: screen.pagePadding
    Layout.topMargin: 8
    Layout.bottomMargin: 8
    implicitHeight: noticeColumn.implicitHeight + 24
    radius: 12
    color: Theme.errorContainer

    ColumnLayout {
      id: noticeColumn
      x: 16
      y: 16
      width: parent.width - 32
      spacing: 8
      RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Icon {
          Layout.alignment: Qt.AlignTop
          name: notice.iconName
          color: Theme.onErrorContainer
        }
        ColumnLayout {
          Layout.fillWidth: true
          spacing: 4
          Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: notice.title
            font: Theme.titleSmall
            color: Theme.onErrorContainer
          }
          Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: notice.text
            font: Theme.bodyMedium
            color: Theme.onErrorContainer
          }
        }
      }
      Flow {
        id: actionRow
        Layout.fillWidth: true
        layoutDirection: Qt.RightToLeft
        spacing: 8
      }
    }
  }
}
