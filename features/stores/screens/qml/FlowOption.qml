import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// One large choice of a flow step: a way forward (a chevron) or one of a set (a radio mark). Inside a
// step that is leaving it is disabled, so it is no dialog option and takes no focus.
Rectangle {
  id: card
  property string title: ""
  property var lines: []
  property var selected: undefined  // undefined: a way forward
  property bool autofocus: false
  default property alias extra: extraColumn.data
  signal clicked()
  readonly property bool radio: selected === true || selected === false

  Layout.fillWidth: true
  implicitWidth: 320
  implicitHeight: content.implicitHeight + 28
  radius: 12
  color: area.containsMouse ? Theme.withOpacity(Theme.onSurface, Theme.dark ? 0.10 : 0.06)
                            : Theme.withOpacity(Theme.onSurface, Theme.dark ? 0.06 : 0.035)
  border.width: 1.5
  border.color: selected === true ? Theme.onSurface : "transparent"
  Behavior on border.color { ColorAnimation { duration: Theme.reducedMotion ? 0 : 120; easing.type: Easing.OutCubic } }
  activeFocusOnTab: enabled
  DialogRole.kind: enabled ? DialogRole.Option : DialogRole.None
  Accessible.role: radio ? Accessible.RadioButton : Accessible.Button
  Accessible.name: title
  Accessible.checkable: radio
  Accessible.checked: selected === true
  Accessible.onPressAction: if (enabled) card.clicked()
  Keys.onReturnPressed: card.clicked()
  Keys.onEnterPressed: card.clicked()
  Keys.onSpacePressed: card.clicked()
  Component.onCompleted: if (autofocus && enabled) Qt.callLater(() => { if (card && card.enabled) card.forceActiveFocus(Qt.OtherFocusReason) })

  RowLayout {
    id: content
    anchors.fill: parent
    anchors.margins: 14
    spacing: 8
    ColumnLayout {
      Layout.fillWidth: true
      spacing: 2
      Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: card.title
        font: Theme.titleSmall
        color: Theme.onSurface
        wrapMode: Text.Wrap
      }
      Repeater {
        model: card.lines
        Text {
          required property string modelData
          Layout.fillWidth: true
          textFormat: Text.PlainText
          text: modelData
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
          wrapMode: Text.Wrap
        }
      }
      ColumnLayout {
        id: extraColumn
        Layout.fillWidth: true
        Layout.topMargin: children.length > 0 ? 4 : 0
        spacing: 2
      }
    }
    Icon {
      Layout.alignment: Qt.AlignVCenter
      size: 20
      name: card.radio ? (card.selected ? "radio_button_checked" : "radio_button_unchecked") : "chevron_right"
      color: card.selected === true ? Theme.onSurface : Theme.onSurfaceVariant
    }
  }
  MouseArea {
    id: area
    anchors.fill: parent
    hoverEnabled: true
    cursorShape: Qt.PointingHandCursor
    onClicked: card.clicked()
  }
  FocusRing { shown: card.activeFocus; ringRadius: 12 }
}
