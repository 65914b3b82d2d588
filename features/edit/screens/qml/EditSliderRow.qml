import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// One slider row of the editor: icon, label, slider and the value button that resets it. A double tap on
// the slider resets it too; a drag is one undo step.
Item {
  id: row
  property string key
  property string glyph
  property string label
  property real value
  property real minimum: -1
  property real maximum: 1
  property int divisions: 200
  property string valueText
  property bool resettable: true
  property bool compact: false
  property QtObject controller
  implicitHeight: 40
  implicitWidth: 300

  Accessible.ignored: false

  Icon {
    id: glyph
    name: row.glyph
    size: 20
    color: DarkTheme.onSurfaceVariant
    anchors.left: parent.left
    anchors.verticalCenter: parent.verticalCenter
    ToolTip.visible: row.compact && iconHover.hovered
    ToolTip.text: row.label
    Accessible.ignored: !row.compact
    Accessible.name: row.label
    HoverHandler { id: iconHover }
  }
  Text {
    id: caption
    visible: !row.compact
    textFormat: Text.PlainText
    text: row.label
    color: DarkTheme.onSurface
    font: DarkTheme.bodyMedium
    width: 92
    elide: Text.ElideRight
    anchors.left: glyph.right
    anchors.leftMargin: 8
    anchors.verticalCenter: parent.verticalCenter
  }
  Slider {
    id: slider
    objectName: "slider_" + row.key
    anchors.left: row.compact ? glyph.right : caption.right
    anchors.leftMargin: 8
    anchors.right: valueButton.left
    anchors.verticalCenter: parent.verticalCenter
    from: row.minimum
    to: row.maximum
    stepSize: (row.maximum - row.minimum) / row.divisions
    value: Math.max(row.minimum, Math.min(row.maximum, row.value))
    live: true
    Accessible.name: row.label
    onPressedChanged: {
      if (pressed) {
        tap.pressValue = NaN
        tap.resetting = tap.second(Date.now())
        if (!tap.resetting) row.controller.beginRow(row.key)
      } else if (tap.resetting) {
        tap.resetting = false
      } else {
        row.controller.endRow(row.key, value)
        tap.up(Date.now())
      }
    }
    onMoved: {
      // The second tap of a reset moves nothing.
      if (tap.resetting) return
      if (isNaN(tap.pressValue)) tap.pressValue = value
      row.controller.setRow(row.key, value)
    }
    background: Rectangle {
      x: slider.leftPadding
      y: slider.topPadding + slider.availableHeight / 2 - height / 2
      width: slider.availableWidth
      height: 3
      radius: 1.5
      color: DarkTheme.withOpacity(DarkTheme.onSurface, 0.24)
      Rectangle {
        width: slider.visualPosition * parent.width
        height: parent.height
        radius: 1.5
        color: DarkTheme.primary
      }
    }
    handle: Rectangle {
      x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
      y: slider.topPadding + slider.availableHeight / 2 - height / 2
      width: 16
      height: 16
      radius: 8
      color: DarkTheme.primary
    }
    // Two short taps close together reset the row; a drag in between starts over.
    QtObject {
      id: tap
      property real lastUp: 0
      property real pressValue: NaN
      property bool resetting: false
      function second(now) {
        if (row.resettable && lastUp > 0 && now - lastUp <= 300) {
          lastUp = 0
          Qt.callLater(row.controller.resetRow, row.key)
          return true
        }
        return false
      }
      function up(now) {
        const moved = isNaN(pressValue) ? 0
            : Math.abs(slider.value - pressValue) / (slider.to - slider.from) * slider.availableWidth
        lastUp = moved <= 18 ? now : 0
      }
    }
  }
  EditTextButton {
    id: valueButton
    objectName: "value_" + row.key
    anchors.right: parent.right
    anchors.verticalCenter: parent.verticalCenter
    width: 64
    leftPadding: 4
    rightPadding: 4
    lines: 2
    text: row.valueText
    enabled: row.resettable
    Accessible.name: row.label + " " + row.valueText
    onClicked: row.controller.resetRow(row.key)
  }
}
