import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// "/onboarding/storage": where the library lives, one card per storage option.
FocusScope {
  id: screen
  focus: true
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "storagePickerScreen"
  readonly property QtObject ctl: model ? model.storagePicker(screen) : null

  OnboardingScaffold {
    anchors.fill: parent
    title: screen.ctl ? screen.ctl.title : ""
    onBackPressed: screen.back()

    Text {
      textFormat: Text.PlainText
      width: parent.width
      text: screen.ctl ? screen.ctl.intro : ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    Item { width: 1; height: 16 }
    Repeater {
      model: screen.ctl ? screen.ctl.options : []
      delegate: Item {
        id: slot
        required property var modelData
        width: parent ? parent.width : 0
        height: card.height + 8
        AbstractButton {
          id: card
          objectName: "option_" + slot.modelData.slug
          width: parent.width
          height: texts.implicitHeight + 24
          Accessible.name: slot.modelData.name
          onClicked: if (screen.ctl) screen.ctl.open(slot.modelData.slug)
          background: Rectangle {
            radius: 12
            color: card.hovered ? Theme.hoverTint : "transparent"
            border.width: 1
            border.color: Theme.outlineVariant
            FocusRing {
              shown: card.activeFocus
              ringRadius: 12
            }
          }
          contentItem: Item {
            Column {
              id: texts
              x: 16
              y: 12
              width: card.width - 16 - 8 - 8 - 24
              spacing: 0
              Text {
                textFormat: Text.PlainText
                width: parent.width
                text: slot.modelData.name
                font: Theme.titleMedium
                color: Theme.onSurface
                wrapMode: Text.Wrap
              }
              Item { width: 1; height: 4 }
              Text {
                textFormat: Text.PlainText
                width: parent.width
                text: slot.modelData.description
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
              }
              Item { width: 1; height: 8 }
              Row {
                width: parent.width
                spacing: 8
                Icon {
                  y: 1
                  size: 16
                  name: slot.modelData.linkSupport === "works" ? "check_circle_outline"
                      : slot.modelData.linkSupport === "untested" ? "help_outline"
                      : slot.modelData.linkSupport === "varies" ? "network_check" : "block"
                  color: slot.modelData.linkSupport === "works" ? Theme.primary : Theme.onSurfaceVariant
                }
                Text {
                  textFormat: Text.PlainText
                  width: parent.width - 24
                  text: slot.modelData.linkNote
                  font: Theme.bodySmall
                  color: Theme.onSurface
                  wrapMode: Text.Wrap
                }
              }
            }
            Icon {
              anchors.right: parent.right
              anchors.rightMargin: 8
              anchors.verticalCenter: parent.verticalCenter
              name: "chevron_right"
              size: 24
            }
          }
        }
      }
    }
  }
}
