import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Timeline

// "Largest files": every stored original, largest first, with a kind and a place filter, a selection
// and the trash. State and texts come from the model.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "largestFilesScreen"
  color: Theme.surface
  focus: true

  // The content is at most 860 wide, centred, within the page margin.
  readonly property real inset: Math.max(0, (width - 860) / 2)
  readonly property real side: (Theme.compact ? 24 : 16) + inset
  readonly property real rowHeight: 60

  Keys.onPressed: (event) => {
    if (!screen.model) return
    const keys = {}
    keys[Qt.Key_A] = 0; keys[Qt.Key_Down] = 1; keys[Qt.Key_Up] = 2; keys[Qt.Key_PageDown] = 3
    keys[Qt.Key_PageUp] = 4; keys[Qt.Key_Home] = 5; keys[Qt.Key_End] = 6; keys[Qt.Key_Space] = 7
    keys[Qt.Key_Return] = 8; keys[Qt.Key_Enter] = 8; keys[Qt.Key_Delete] = 9; keys[Qt.Key_Backspace] = 10
    keys[Qt.Key_Escape] = 11
    const key = keys[event.key] !== undefined ? keys[event.key] : 12
    const command = (event.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) !== 0
    list.report()
    event.accepted = screen.model.key(key, command, (event.modifiers & Qt.ShiftModifier) !== 0)
  }

  Connections {
    target: screen.model
    function onScrollTo(position) { list.contentY = position + list.originY }
    function onDayOpened(page) {
      PageRoutes.pushRouteWithContainer(screen, dayPage, "largest day:" + page.startMs, {
        model: FeatureScreens.modelOf("TimelineScreen"),
        routePage: {key: PageRoutes.nextKey(), args: page}
      })
    }
    function onConfirmRequested(title, text, confirmLabel, destructive) {
      Dialogs.confirmDialog(screen, {title: title, text: text, confirmLabel: confirmLabel, destructive: destructive},
                            (yes) => screen.model.answerConfirm(yes))
    }
  }

  Component {
    id: dayPage
    TimelineScreen {
      id: dayScreen
      canGoBack: true
      onBack: PageRoutes.pop(dayScreen)
    }
  }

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
        text: "Largest files"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  Text {
    objectName: "largestError"
    anchors.centerIn: parent
    visible: screen.model !== null && screen.model.state === "error"
    textFormat: Text.PlainText
    text: "The list could not be read."
    font: Theme.bodyLarge
    color: Theme.onSurfaceVariant
  }

  ListView {
    id: list
    objectName: "largestList"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: bar.visible ? bar.top : parent.bottom
    visible: screen.model !== null && screen.model.state === "list"
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: AppScrollBar {}
    model: screen.model ? screen.model.rows : []
    function report() {
      if (screen.model)
        screen.model.setViewport(height, screen.rowHeight, headerItem ? headerItem.height : 0, contentY - originY,
                                 Math.max(0, contentHeight - height))
    }
    onHeightChanged: report()
    footer: Item { width: 1; height: 16 }

    header: ColumnLayout {
      x: screen.side
      width: list.width - 2 * screen.side
      spacing: 0
      Item { Layout.preferredHeight: 8 }
      Text {
        objectName: "largestTitle"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: screen.model ? screen.model.title : ""
        font: Theme.titleLarge
        color: Theme.onSurface
      }
      Text {
        Layout.fillWidth: true
        Layout.topMargin: 4
        textFormat: Text.PlainText
        text: "Largest first. What is in the trash, archived or hidden is not listed."
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
      Flow {
        Layout.fillWidth: true
        Layout.topMargin: 12
        spacing: 8
        CleanupChoiceButton {
          objectName: "largestKind"
          title: "Kind"
          value: screen.model ? screen.model.kind : 0
          values: [0, 1, 2, 3]
          labelOf: (v) => screen.model ? screen.model.kindOptions()[v] : ""
          onChosen: (v) => screen.model.setKind(v)
        }
        CleanupChoiceButton {
          objectName: "largestPlace"
          title: "Original"
          value: screen.model ? screen.model.place : 0
          values: [0, 1, 2]
          labelOf: (v) => screen.model ? screen.model.placeOptions()[v] : ""
          onChosen: (v) => screen.model.setPlace(v)
        }
      }
      Text {
        Layout.fillWidth: true
        Layout.topMargin: 16
        visible: text !== ""
        textFormat: Text.PlainText
        text: screen.model ? screen.model.emptyText : ""
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
      Item { Layout.preferredHeight: 12 }
    }

    delegate: Item {
      id: row
      required property var modelData
      required property int index
      width: list.width
      height: screen.rowHeight
      Accessible.role: Accessible.ListItem
      Accessible.name: modelData.title + ", " + modelData.size + ", " + modelData.subtitle
      Rectangle {
        x: Math.max(0, screen.side - 8)
        width: parent.width - 2 * x
        height: parent.height
        radius: 8
        color: row.modelData.highlighted ? Theme.selectionTint
             : area.containsMouse ? Theme.hoverTint : "transparent"
      }
      RowLayout {
        x: screen.side
        width: parent.width - 2 * screen.side
        height: parent.height
        spacing: 12
        CheckBox {
          id: check
          objectName: "largestCheck" + row.index
          focusPolicy: Qt.NoFocus
          checked: row.modelData.selected
          onToggled: screen.model.toggleRow(row.index)
          Accessible.name: "Select " + row.modelData.title
          // Drawn from the theme: the style's own check mark is a picture.
          indicator: Rectangle {
            x: (check.width - width) / 2
            y: (check.height - height) / 2
            width: 20
            height: 20
            radius: 4
            color: check.checked ? Theme.primary : "transparent"
            border.width: check.checked ? 0 : 2
            border.color: Theme.onSurfaceVariant
            Icon { anchors.centerIn: parent; visible: check.checked; name: "check"; size: 16; color: Theme.onPrimary }
          }
        }
        Rectangle {
          implicitWidth: 36
          implicitHeight: 36
          radius: 6
          color: Theme.surfaceContainerHigh
          Icon { anchors.centerIn: parent; visible: row.modelData.isFile; name: "description"; size: 20 }
          Loader {
            anchors.fill: parent
            readonly property string url: !row.modelData.isFile && FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("StorageThumb") : ""
            active: url !== ""
            source: url
            onLoaded: { item.fileId = row.modelData.id; item.radius = 6 }
          }
        }
        ColumnLayout {
          Layout.fillWidth: true
          spacing: 2
          MiddleText { Layout.fillWidth: true; fullText: row.modelData.title; tail: 14; font: Theme.bodyLarge; color: Theme.onSurface }
          Text { Layout.fillWidth: true; textFormat: Text.PlainText; text: row.modelData.subtitle; font: Theme.bodySmall; color: Theme.onSurfaceVariant; elide: Text.ElideRight }
        }
        Text { textFormat: Text.PlainText; text: row.modelData.size; font.family: Theme.bodyMedium.family; font.pixelSize: Theme.bodyMedium.pixelSize; font.weight: 600; color: Theme.onSurface }
        ToolButton {
          id: more
          implicitWidth: 36
          implicitHeight: 36
          text: "More"
          display: AbstractButton.IconOnly
          Accessible.name: "More"
          contentItem: Icon { name: "more_vert"; size: 20 }
          background: ToolBackground { radius: 18 }
          onClicked: rowMenu.openFor(row.index, more, 0, more.height)
        }
      }
      MouseArea {
        id: area
        anchors.fill: parent
        z: -1
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
          if (mouse.button === Qt.RightButton) rowMenu.openFor(row.index, area, mouse.x, mouse.y)
          else screen.model.tapRow(row.index)
        }
      }
    }
  }

  AppMenu {
    id: rowMenu
    property int row: -1
    property var entries: []
    function openFor(index, anchor, x, y) {
      row = index
      entries = screen.model.menuFor(index)
      popup(anchor, x, y)
    }
    onChosen: (value) => screen.model.menuChosen(row, value)
    Instantiator {
      model: rowMenu.entries
      delegate: AppMenuItem {
        required property var modelData
        value: modelData.value
        label: modelData.label
        shortcut: modelData.shortcut
        height: modelData.label === "" ? 16 : implicitHeight
        enabled: modelData.label !== ""
      }
      onObjectAdded: (index, object) => rowMenu.insertItem(index, object)
      onObjectRemoved: (index, object) => rowMenu.removeItem(object)
    }
  }

  // The bar of the selected rows.
  CleanupActionBar {
    id: bar
    objectName: "largestBar"
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    inset: screen.inset
    visible: opacity > 0
    opacity: screen.model && screen.model.selectedCount > 0 ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.reducedMotion ? 0 : 180 } }
    readonly property bool compact: width < 560

    GridLayout {
      width: parent.width
      columns: bar.compact ? 1 : 2
      rowSpacing: 4
      columnSpacing: 8
      RowLayout {
        spacing: 4
        Layout.fillWidth: bar.compact
        ToolButton {
          objectName: "largestDeselect"
          implicitWidth: 36
          implicitHeight: 36
          text: "Deselect all"
          display: AbstractButton.IconOnly
          Accessible.name: "Deselect all"
          ToolTip.visible: hovered
          ToolTip.text: "Deselect all (Esc)"
          contentItem: Icon { name: "close"; size: 20 }
          background: ToolBackground { radius: 18 }
          onClicked: screen.model.clearSelection()
        }
        Text {
          Layout.fillWidth: true
          textFormat: Text.PlainText
          text: screen.model ? screen.model.selectionText : ""
          font: Theme.bodyMedium
          color: Theme.onSurface
          elide: Text.ElideRight
        }
      }
      RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Repeater {
          model: screen.model && !bar.compact ? screen.model.barActions : []
          delegate: AppButton {
            required property var modelData
            text: modelData.label
            enabled: modelData.enabled
            onClicked: screen.model.barAction(modelData.action)
          }
        }
        Repeater {
          model: screen.model && bar.compact ? screen.model.barActions : []
          delegate: ToolButton {
            required property var modelData
            implicitWidth: 40
            implicitHeight: 40
            text: modelData.label
            enabled: modelData.enabled
            display: AbstractButton.IconOnly
            Accessible.name: modelData.label
            ToolTip.visible: hovered
            ToolTip.text: modelData.label
            contentItem: Icon { name: modelData.icon; size: 20; opacity: enabled ? 1 : 0.38 }
            background: ToolBackground { radius: 20 }
            onClicked: screen.model.barAction(modelData.action)
          }
        }
        Item { Layout.fillWidth: true }
        AppButton {
          objectName: "largestTrash"
          variant: "filled"
          text: "Move to trash"
          onClicked: screen.model.trashSelected()
        }
      }
    }
  }
}
