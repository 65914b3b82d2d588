import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// "About": the version, this device's name and id, the maker's pages and the map data's sources.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "aboutScreen"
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
        text: "Back"
        display: AbstractButton.IconOnly
        Accessible.name: "Back"
        onClicked: screen.back()
        contentItem: Icon { name: "arrow_back"; size: 22 }
        background: Rectangle { radius: 20; color: parent.hovered ? Theme.hoverTint : "transparent" }
      }
      OneLineText {
        Layout.leftMargin: screen.canGoBack ? 8 : 16
        Layout.fillWidth: true
        text: "About"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  PageFrame {
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom

    AppRow {
      objectName: "aboutVersion"
      Layout.fillWidth: true
      iconName: "photo_library"
      title: "Ombrel"
      subtitle: screen.model ? screen.model.version : ""
    }
    AppRow {
      objectName: "aboutDeviceName"
      Layout.fillWidth: true
      iconName: "laptop"
      title: "Device name"
      value: screen.model ? screen.model.deviceName : ""
      tap: () => Dialogs.showAppDialog(screen, nameDialog, {initial: screen.model ? screen.model.deviceName : ""},
                                       (name) => { if (typeof name === "string" && screen.model) screen.model.rename(name) })
    }
    AppRow {
      objectName: "aboutDeviceId"
      Layout.fillWidth: true
      iconName: "fingerprint"
      title: "Device id"
      subtitle: screen.model ? screen.model.deviceId : ""
      trailingItem: ToolButton {
        objectName: "copyDeviceId"
        implicitWidth: 36
        implicitHeight: 36
        enabled: screen.model !== null && screen.model.deviceId !== ""
        opacity: enabled ? 1 : 0.38
        text: "Copy"
        display: AbstractButton.IconOnly
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: text
        ToolTip.delay: Theme.tooltipDelayMs
        onClicked: screen.model.copyId()
        contentItem: Icon { name: "content_copy"; size: 20 }
        background: Rectangle { radius: 18; color: parent.hovered ? Theme.hoverTint : "transparent" }
      }
    }
    AppRow {
      objectName: "aboutPrivacy"
      Layout.fillWidth: true
      visible: screen.model !== null && screen.model.privacyPage !== ""
      iconName: "privacy_tip"
      title: "Privacy policy"
      subtitle: screen.model ? screen.model.privacyPage : ""
      chevron: true
      tap: () => screen.model.openPage("privacy")
    }
    AppRow {
      objectName: "aboutDetails"
      Layout.fillWidth: true
      visible: screen.model !== null && screen.model.detailsPage !== ""
      iconName: "enhanced_encryption"
      title: "How Ombrel encrypts"
      subtitle: screen.model ? screen.model.detailsPage : ""
      chevron: true
      tap: () => screen.model.openPage("details")
    }
    AppRow {
      objectName: "aboutMapData"
      Layout.fillWidth: true
      iconName: "public"
      title: "Place names and map"
      subtitle: "Place names from GeoNames, CC BY 4.0\nWorld outline from Natural Earth, public domain"
      subtitleLines: 2
    }
  }

  Component {
    id: nameDialog
    PromptDialog {
      id: prompt
      property string initial: ""
      dialogTitle: "Device name"
      field: AppTextField {
        objectName: "deviceNameField"
        placeholderText: "Name"
        text: prompt.initial
        focus: true
        Accessible.name: "Name"
        onAccepted: prompt.finish(text)
        Component.onCompleted: forceActiveFocus()
      }
      buttons: [
        AppButton { text: "Cancel"; DialogRole.kind: DialogRole.Cancel; onClicked: prompt.finish(undefined) },
        AppButton {
          objectName: "deviceNameSave"
          text: "Save"
          variant: "filled"
          DialogRole.kind: DialogRole.Action
          onClicked: prompt.finish(prompt.field.text)
        }
      ]
    }
  }
}
