import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// "Tags": every tag with its number of photos, filtered as typed; a row opens its photos, its menu
// renames or removes the tag everywhere. All state lives in the model.
Rectangle {
  id: screen
  objectName: "tagsScreen"
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  color: Theme.surface

  Text {
    id: title
    x: 16
    height: 56
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    text: "Tags"
    font: Theme.titleLarge
    color: Theme.onSurface
  }

  EmptyState {
    anchors.centerIn: parent
    visible: screen.model && screen.model.phase === "failed"
    iconName: "error_outline"
    title: "Could not load tags"
    text: "The local index could not be read."
    action: AppButton { objectName: "tagsRetry"; text: "Try again"; variant: "outlined"; onClicked: screen.model.retry() }
  }
  EmptyState {
    anchors.centerIn: parent
    visible: screen.model && screen.model.phase === "empty"
    iconName: "sell"
    title: "No tags yet"
    text: "Add them in a photo's details or with T on a selection."
  }

  ColumnLayout {
    id: column
    visible: screen.model && screen.model.phase === "list"
    anchors.top: title.bottom
    anchors.bottom: parent.bottom
    anchors.horizontalCenter: parent.horizontalCenter
    width: Math.min(parent.width, 640)
    spacing: 8
    AppTextField {
      id: filter
      objectName: "tagsFilter"
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      leftPadding: 40
      placeholderText: "Filter tags"
      focus: true
      text: screen.model ? screen.model.filterText : ""
      onTextEdited: screen.model.filterText = text
      Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape && text !== "") { screen.model.filterText = ""; event.accepted = true }
        else if (event.key === Qt.Key_Down) { list.forceActiveFocus(); event.accepted = true }
      }
      Icon { anchors.left: parent.left; anchors.leftMargin: 10; anchors.verticalCenter: parent.verticalCenter; name: "search"; size: 20 }
    }
    ListView {
      id: list
      objectName: "tagsList"
      Layout.fillWidth: true
      Layout.fillHeight: true
      clip: true
      visible: count > 0
      model: screen.model ? screen.model.rows : []
      footer: Item { height: 96 }
      ScrollBar.vertical: AppScrollBar {}
      delegate: FocusScope {
        id: row
        required property var modelData
        required property int index
        objectName: "tagRow" + index
        width: ListView.view.width
        height: 52
        activeFocusOnTab: true
        Keys.onPressed: (event) => {
          if (event.key === Qt.Key_F2) { screen.model.rename(index, screen); event.accepted = true }
          else if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) { screen.model.remove(index, screen); event.accepted = true }
        }
        Rectangle { anchors.fill: parent; color: mouse.containsMouse || row.activeFocus ? Theme.hoverTint : "transparent" }
        MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: screen.model.open(row.index) }
        RowLayout {
          anchors.fill: parent
          anchors.leftMargin: 16
          anchors.rightMargin: 4
          spacing: 8
          Icon { name: "sell"; size: 20 }
          Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: row.modelData.name
            font: Theme.bodyLarge
            color: Theme.onSurface
            elide: Text.ElideRight
            maximumLineCount: 1
          }
          Text {
            textFormat: Text.PlainText
            text: row.modelData.count
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
          }
          AppMenuButton {
            objectName: "tagMenu" + row.index
            tooltip: "Rename or remove"
            onSelected: (value) => value === "rename" ? screen.model.rename(row.index, screen) : screen.model.remove(row.index, screen)
            AppMenuItem { value: "rename"; iconName: "drive_file_rename_outline"; label: "Rename"; shortcut: "F2" }
            AppMenuItem { value: "remove"; iconName: "delete_outline"; label: "Remove from all photos"; shortcut: "Delete" }
          }
        }
      }
    }
    EmptyState {
      Layout.alignment: Qt.AlignHCenter
      Layout.topMargin: 48
      visible: list.count === 0
      iconName: "search_off"
      title: "No tag matches"
      action: AppButton { objectName: "tagsShowAll"; text: "Show all"; variant: "outlined"; onClicked: screen.model.filterText = "" }
    }
    Item { Layout.fillHeight: true; visible: list.count === 0 }
  }
}
