import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The standard row of every list: icon, title, optional second line, value, dot, trailing control,
// switch and chevron. `tap` is what a tap runs; a row without one (and without `longPress`)
// takes no keyboard focus.
AbstractButton {
  id: row
  property string title: ""
  property string iconName: ""
  property string subtitle: ""
  property int subtitleLines: 0
  property color subtitleColor: "transparent"
  property color iconColor: "transparent"
  property string value: ""
  property bool dot: false
  property bool chevron: false
  property Item trailingItem
  property var tap: null
  property var longPress: null
  property bool destructive: false
  property bool selected: false
  property int titleLines: 1
  property bool middleEllipsis: false
  // undefined: no switch.
  property var switchValue: undefined
  property var switchAction: null
  property bool compact: Theme.compact

  readonly property bool hasSwitch: switchValue !== undefined
  readonly property bool switchDisabled: hasSwitch && !switchAction
  readonly property bool twoLines: subtitle !== ""
  readonly property bool hasValueAtStart: valueAtStart
  property bool valueAtStart: false
  readonly property var effectiveTap: !hasSwitch ? tap : switchAction ? (() => switchAction(!switchValue)) : null
  readonly property color titleColor: destructive ? Theme.error
      : switchDisabled ? Theme.withOpacity(Theme.onSurface, 0.38) : Theme.onSurface

  Component.onCompleted: valueAtStart = value !== ""
  focusPolicy: effectiveTap || longPress ? Qt.StrongFocus : Qt.NoFocus
  hoverEnabled: effectiveTap !== null
  leftInset: compact ? 8 : 0
  rightInset: compact ? 8 : 0
  leftPadding: leftInset + 16
  rightPadding: rightInset + (trailingItem || hasSwitch || chevron ? 12 : 16)
  topPadding: twoLines ? 6 : 4
  bottomPadding: twoLines ? 6 : 4
  implicitWidth: implicitContentWidth + leftPadding + rightPadding
  implicitHeight: Math.max(Ui.appRowMinHeight(compact, twoLines), implicitContentHeight + topPadding + bottomPadding)
  Accessible.name: title
  onClicked: if (effectiveTap) effectiveTap()
  onPressAndHold: if (longPress) longPress()

  contentItem: RowLayout {
    spacing: 0
    Icon {
      visible: row.iconName !== ""
      Layout.preferredWidth: 22
      Layout.rightMargin: 16
      name: row.iconName
      size: 22
      color: row.iconColor.a > 0 ? row.iconColor : row.destructive ? Theme.error : Theme.onSurfaceVariant
    }
    ColumnLayout {
      Layout.fillWidth: true
      spacing: 0
      Loader {
        Layout.fillWidth: true
        sourceComponent: row.middleEllipsis ? middleTitle : plainTitle
      }
      Reveal {
        Layout.fillWidth: true
        shown: row.subtitle !== ""
        Text {
          textFormat: Text.PlainText
          width: parent ? parent.width : 0
          text: row.subtitle
          font: Theme.bodySmall
          color: row.subtitleColor.a > 0 ? row.subtitleColor : Theme.onSurfaceVariant
          wrapMode: Text.Wrap
          maximumLineCount: row.subtitleLines > 0 ? row.subtitleLines : 1000
          elide: row.subtitleLines > 0 ? Text.ElideRight : Text.ElideNone
        }
      }
    }
    FadeIn {
      visible: row.value !== ""
      Layout.leftMargin: 12
      Layout.maximumWidth: row.width * 0.4
      instant: row.valueAtStart
      armed: row.value !== ""
      Text {
        textFormat: Text.PlainText
        width: Math.min(implicitWidth, row.width * 0.4)
        text: row.value
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignRight
      }
    }
    Rectangle {
      visible: row.dot
      Layout.leftMargin: 8
      width: 8
      height: 8
      radius: 4
      color: Theme.error
    }
    Item {
      id: trailingSlot
      visible: row.trailingItem !== null
      Layout.leftMargin: 8
      implicitWidth: row.trailingItem ? row.trailingItem.implicitWidth : 0
      implicitHeight: row.trailingItem ? row.trailingItem.implicitHeight : 0
    }
    AppSwitch {
      visible: row.hasSwitch
      Layout.leftMargin: 8
      focusPolicy: Qt.NoFocus
      checked: row.switchValue === true
      enabled: !row.switchDisabled
      padding: 0
      onToggled: { checked = Qt.binding(() => row.switchValue === true); if (row.switchAction) row.switchAction(!row.switchValue) }
    }
    Icon {
      visible: row.chevron
      Layout.leftMargin: 4
      name: "chevron_right"
      size: 20
    }
  }

  Component {
    id: plainTitle
    Text {
      textFormat: Text.PlainText
      text: row.title
      font: row.compact ? Theme.bodyMedium : Theme.bodyLarge
      color: row.titleColor
      elide: Text.ElideRight
      wrapMode: Text.Wrap
      maximumLineCount: Ui.appRowTitleLines(row.titleLines, Theme.textScale)
    }
  }
  Component {
    id: middleTitle
    MiddleText {
      fullText: row.title
      tail: 14
      font: row.compact ? Theme.bodyMedium : Theme.bodyLarge
      color: row.titleColor
    }
  }

  background: Rectangle {
    x: row.leftInset
    width: row.width - row.leftInset - row.rightInset
    height: row.height
    radius: row.compact ? 8 : 0
    color: row.selected ? Theme.secondaryContainer : "transparent"
    Behavior on color { ColorAnimation { duration: Theme.motion(200) } }
    Rectangle {
      anchors.fill: parent
      radius: parent.radius
      color: Theme.onSurface
      opacity: row.down ? 0.08 : 0
    }
    Rectangle {
      anchors.fill: parent
      radius: parent.radius
      color: row.hovered ? Theme.hoverTint : "transparent"
    }
    FocusRing {
      shown: row.activeFocus
      outside: false
      ringRadius: 8
    }
  }

  onTrailingItemChanged: if (trailingItem) trailingItem.parent = trailingSlot
}
