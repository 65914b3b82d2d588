import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The title bar of a grid with a selection: close, the count and the selection's actions, as labelled
// buttons where they fit and icons otherwise, then "More". In `bottomMode` the actions live in the bottom
// bar and only select-all stays here.
Rectangle {
  id: bar
  objectName: "selectionBar"
  property QtObject model
  property bool bottomMode: false
  // Reads the main actions so the choice follows their number.
  readonly property bool labelled: !bottomMode && model !== null && model.mainActions.length >= 0
      && model.labelled(width, Theme.textScale)
  implicitHeight: 56
  color: Theme.surfaceContainer
  // A click on the bar leaves the keys with the grid, whose Escape and Delete act on the selection; Tab
  // still reaches every button.
  readonly property int buttonFocus: Qt.TabFocus

  Binding {
    target: bar.model
    property: "windowWidth"
    value: bar.Window.window ? bar.Window.window.width : bar.width
    when: bar.model !== null
  }

  RowLayout {
    anchors.fill: parent
    anchors.leftMargin: 8
    anchors.rightMargin: 8
    spacing: 0

    BarIconButton {
      objectName: "clearSelection"
      focusPolicy: bar.buttonFocus
      iconName: "close"
      tooltip: bar.model ? bar.model.clearTooltip : ""
      onClicked: bar.model.clear()
    }
    Item {
      Layout.fillWidth: true
      Layout.fillHeight: true
      Layout.leftMargin: 8
      clip: true
      // Cross-fades between "Select photos" and a count, not on every count change.
      FadeSwitcher {
        id: title
        anchors.fill: parent
        duration: Theme.motion(120)
        key: bar.model && bar.model.counting ? "count" : "select"
        component: Text {
          textFormat: Text.PlainText
          objectName: "selectionTitle"
          width: title.width
          height: title.height
          verticalAlignment: Text.AlignVCenter
          text: bar.model ? bar.model.title : ""
          font: Theme.titleMedium
          color: Theme.onSurface
          elide: Text.ElideRight
          maximumLineCount: 1
        }
      }
    }
    BarIconButton {
      objectName: "bottomSelectAll"
      focusPolicy: bar.buttonFocus
      visible: bar.bottomMode
      iconName: "select_all"
      enabled: bar.model && bar.model.selectAllAction.enabled
      tooltip: bar.model ? bar.model.selectAllAction.label : ""
      onClicked: bar.model.trigger(bar.model.selectAllAction.kind, false)
    }
    Repeater {
      model: bar.bottomMode || !bar.model ? [] : bar.model.mainActions
      delegate: Loader {
        required property var modelData
        sourceComponent: bar.labelled ? labelledButton : iconButton
        onLoaded: item.barAction = modelData
      }
    }
    AppButton {
      id: moreLabelled
      objectName: "selectionMore"
      focusPolicy: bar.buttonFocus
      visible: bar.labelled
      text: "More"
      leftPadding: 12
      contentItem: Row {
        spacing: 8
        Icon { name: "more_horiz"; size: 20; anchors.verticalCenter: parent.verticalCenter }
        Text {
          textFormat: Text.PlainText
          text: "More"
          font: Theme.labelLarge
          color: Theme.onSurface
          anchors.verticalCenter: parent.verticalCenter
        }
      }
      onClicked: more.openBelow(moreLabelled)
    }
    BarIconButton {
      id: moreCompact
      objectName: "selectionMoreIcon"
      focusPolicy: bar.buttonFocus
      visible: !bar.bottomMode && !bar.labelled
      iconName: "more_vert"
      tooltip: "More"
      onClicked: more.openBelow(moreCompact)
    }
    Item { implicitWidth: 8 }
  }

  SelectionMoreMenu {
    id: more
    actions: bar.model ? bar.model.moreActions : []
    onTriggered: (kind, smaller) => bar.model.trigger(kind, smaller)
  }

  Component {
    id: labelledButton
    AppButton {
      property var barAction: ({})
      objectName: "bar " + (barAction.label || "")
      focusPolicy: bar.buttonFocus
      enabled: barAction.enabled === true
      leftPadding: 12
      rightPadding: 12
      contentItem: Row {
        spacing: 8
        Icon {
          name: barAction.icon || ""
          size: 20
          anchors.verticalCenter: parent.verticalCenter
          color: parent.parent.enabled ? Theme.onSurfaceVariant : Theme.withOpacity(Theme.onSurface, 0.38)
        }
        Text {
          textFormat: Text.PlainText
          text: barAction.shortLabel || ""
          font: Theme.labelLarge
          color: parent.parent.enabled ? Theme.onSurface : Theme.withOpacity(Theme.onSurface, 0.38)
          anchors.verticalCenter: parent.verticalCenter
          elide: Text.ElideRight
          maximumLineCount: 1
        }
      }
      onClicked: bar.model.trigger(barAction.kind, false)
    }
  }
  Component {
    id: iconButton
    BarIconButton {
      property var barAction: ({})
      objectName: "bar " + (barAction.label || "")
      focusPolicy: bar.buttonFocus
      enabled: barAction.enabled === true
      iconName: barAction.icon || ""
      tooltip: barAction.hint ? barAction.label + " (" + barAction.hint + ")" : (barAction.label || "")
      onClicked: bar.model.trigger(barAction.kind, false)
    }
  }
}
