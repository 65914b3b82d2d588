import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.FilesDrop

// One row of the Files list: a folder, a plain file, a waiting file or the summary of waiting files.
// Drawn from the model's roles only; wide rows put size and status into columns.
Item {
  id: row
  required property string id
  required property string kind
  required property int position
  required property string icon
  required property string title
  required property string sizeText
  required property string statusText
  required property string path
  required property string detail
  required property bool failed
  required property bool muted
  required property bool selected
  required property bool focused
  required property bool cut
  property bool wide: true
  property bool dropping: false
  signal tapped(bool shift, bool command)
  signal secondaryTapped(point at)
  // A drag of the row began with the pointer at `at` (scene); the screen follows it from there.
  signal dragStarted(point at)

  objectName: "filesRow_" + id
  Accessible.role: Accessible.ListItem
  Accessible.name: title
  Accessible.selected: selected
  opacity: cut ? 0.4 : 1
  Behavior on opacity { NumberAnimation { duration: Theme.reducedMotion ? 0 : 120; easing.type: Easing.OutCubic } }

  readonly property color ink: dropping ? Theme.onPrimary : Theme.onSurface
  readonly property color mutedInk: dropping ? Theme.onPrimary : Theme.onSurfaceVariant
  readonly property color statusInk: dropping ? Theme.onPrimary : failed ? Theme.error : Theme.onSurfaceVariant

  Rectangle {
    anchors.fill: parent
    color: row.dropping ? Theme.primary
        : row.selected ? Theme.secondaryContainer
        : tap.containsMouse ? Theme.hoverTint : "transparent"
  }
  Rectangle {
    anchors.fill: parent
    visible: row.focused && !row.dropping
    color: "transparent"
    border.width: 2
    border.color: Theme.primary
  }

  MouseArea {
    id: tap
    anchors.fill: parent
    hoverEnabled: true
    acceptedButtons: Qt.LeftButton | Qt.RightButton
    onPressed: (mouse) => {
      preventStealing = false
      if (mouse.button === Qt.LeftButton) gesture.press(mouse.x, mouse.y)
    }
    // Past 6 px in a straight line the press becomes the row's drag, and the list no longer takes it for a
    // flick; until then it stays a click. The summary of waiting files is not dragged.
    onPositionChanged: (mouse) => {
      if (!pressed || !(pressedButtons & Qt.LeftButton) || row.kind === "summary") return
      if (gesture.move(mouse.x, mouse.y)) {
        preventStealing = true
        row.dragStarted(mapToItem(null, mouse.x, mouse.y))
      }
    }
    onClicked: (mouse) => {
      if (mouse.button === Qt.RightButton)
        row.secondaryTapped(row.mapToGlobal(mouse.x, mouse.y))
      else if (!gesture.claimed)
        row.tapped(mouse.modifiers & Qt.ShiftModifier, (mouse.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) !== 0)
    }
    RowDragGesture { id: gesture }
  }

  RowLayout {
    anchors.fill: parent
    anchors.leftMargin: 16
    anchors.rightMargin: 16
    spacing: 0

    Item {
      Layout.preferredWidth: 22
      Layout.preferredHeight: 22
      AppSpinner {
        objectName: "filesRowSpinner"
        anchors.fill: parent
        visible: row.icon === "spinner"
      }
      Icon {
        anchors.centerIn: parent
        visible: row.icon !== "spinner"
        name: row.icon
        size: 22
        color: row.failed ? row.statusInk : row.mutedInk
      }
    }

    ColumnLayout {
      Layout.fillWidth: true
      Layout.leftMargin: 14
      Layout.alignment: Qt.AlignVCenter
      spacing: 2
      Text {
        objectName: "filesRowTitle"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: row.title
        font: Theme.bodyLarge
        color: row.muted ? row.mutedInk : row.ink
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
      }
      Text {
        Layout.fillWidth: true
        visible: text !== ""
        textFormat: Text.PlainText
        text: row.wide ? row.path : row.detail
        font: Theme.bodySmall
        color: !row.wide && row.failed ? row.statusInk : row.mutedInk
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
      }
    }

    Text {
      visible: row.wide
      Layout.leftMargin: 16
      Layout.preferredWidth: 72
      horizontalAlignment: Text.AlignRight
      textFormat: Text.PlainText
      text: row.sizeText
      font: Theme.bodyMedium
      color: row.mutedInk
      maximumLineCount: 2
      wrapMode: Text.Wrap
    }
    Text {
      visible: row.wide
      Layout.leftMargin: 24
      Layout.preferredWidth: 116
      textFormat: Text.PlainText
      text: row.statusText
      font: Theme.bodyMedium
      color: row.statusInk
      maximumLineCount: 2
      wrapMode: Text.Wrap
      elide: Text.ElideRight
    }
  }
}
