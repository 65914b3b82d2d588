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
        background: ToolBackground { radius: 20 }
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
        background: ToolBackground { radius: 18 }
      }
    }
    AppRow {
      objectName: "aboutLicences"
      Layout.fillWidth: true
      iconName: "description"
      title: "Licences"
      chevron: true
      tap: () => screen.openLicences()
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

  function openLicences() {
    if (screen.model) screen.model.readLicences()
    licencePage.visible = true
  }

  // The licences of the software the app contains, one entry a package, each opened in place.
  Rectangle {
    id: licencePage
    objectName: "licencePage"
    anchors.fill: parent
    visible: false
    color: Theme.surface
    property string opened: ""

    Item {
      id: licenceBar
      anchors.left: parent.left
      anchors.right: parent.right
      height: 56
      RowLayout {
        anchors.fill: parent
        spacing: 0
        ToolButton {
          objectName: "licencesBack"
          Layout.leftMargin: 8
          implicitWidth: 40
          implicitHeight: 40
          text: "Back"
          display: AbstractButton.IconOnly
          Accessible.name: "Back"
          onClicked: licencePage.visible = false
          contentItem: Icon { name: "arrow_back"; size: 22 }
          background: ToolBackground { radius: 20 }
        }
        OneLineText {
          Layout.leftMargin: 8
          Layout.fillWidth: true
          text: "Licences"
          font: Theme.titleLarge
          color: Theme.onSurface
        }
      }
    }

    PageFrame {
      anchors.top: licenceBar.bottom
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.bottom: parent.bottom

      ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.bottomMargin: 12
        spacing: 2
        Text {
          textFormat: Text.PlainText
          text: "Ombrel"
          font: Theme.titleMedium
          color: Theme.onSurface
        }
        Text {
          textFormat: Text.PlainText
          text: screen.model ? screen.model.version : ""
          font: Theme.bodyMedium
          color: Theme.onSurfaceVariant
        }
      }
      Text {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        visible: screen.model !== null && screen.model.licencesRead && screen.model.licences.length === 0
        textFormat: Text.PlainText
        text: "No licence texts were found on this computer."
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
      Repeater {
        model: screen.model ? screen.model.licences : []
        delegate: ColumnLayout {
          required property var modelData
          required property int index
          Layout.fillWidth: true
          spacing: 0
          readonly property bool open: licencePage.opened === modelData.name
          AppRow {
            objectName: "licence" + index
            Layout.fillWidth: true
            title: modelData.name
            chevron: true
            tap: () => licencePage.opened = parent.open ? "" : modelData.name
          }
          Text {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 12
            visible: parent.open
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: visible ? modelData.text : ""
            font.family: "DejaVu Sans Mono"
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
          }
        }
      }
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
