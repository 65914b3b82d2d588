import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The review of a chat export: the reading panel, the list of chats or the one chat's grid, and the bar
// that imports what is ticked. All state lives in the controller; the views read it anew on each change.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: true
  signal back()
  objectName: "chatReviewScreen"
  color: Theme.surface
  focus: true

  // Grows on every change of the controller, so that bindings over its invokables follow.
  property int rev: 0
  Connections {
    target: screen.model
    function onChanged() { screen.rev++ }
    function onChatChanged(chat) { screen.rev++ }
  }
  readonly property string phase: model ? model.phase : "reading"
  readonly property bool ready: phase === "ready"
  readonly property bool showsChats: phase === "ready" || phase === "importing"
  // The chat whose grid shows: the only one, or the one whose page is open.
  property int pageChat: -1
  readonly property int gridChat: model && model.chatCount === 1 ? 0 : pageChat

  function goBack() {
    if (model && !model.canLeave) return
    if (model && model.chatCount > 1 && pageChat >= 0) { pageChat = -1; return }
    screen.back()
  }
  Keys.onEscapePressed: goBack()
  Component.onDestruction: if (model) model.closeScreen()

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
        enabled: !screen.model || screen.model.canLeave
        Layout.leftMargin: 8
        implicitWidth: 40
        implicitHeight: 40
        display: AbstractButton.IconOnly
        Accessible.name: "Back"
        onClicked: screen.goBack()
        contentItem: Icon { name: "arrow_back"; size: 22; opacity: parent.enabled ? 1 : 0.38 }
        background: ToolBackground { radius: 20 }
      }
      OneLineText {
        Layout.leftMargin: 8
        Layout.fillWidth: true
        text: {
          screen.rev
          if (!screen.model) return ""
          if (screen.pageChat >= 0 && screen.model.chatCount > 1) return screen.model.chatRows()[screen.pageChat].title
          return screen.model.title
        }
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  Item {
    id: body
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: bar.visible ? bar.top : parent.bottom

    ColumnLayout {
      objectName: "readingPanel"
      visible: screen.phase === "reading"
      width: Math.min(440, parent.width - 48)
      anchors.centerIn: parent
      spacing: 12
      Icon { Layout.alignment: Qt.AlignHCenter; name: "forum"; size: 40; color: Theme.onSurfaceVariant }
      Text {
        Layout.alignment: Qt.AlignHCenter
        text: "Reading the export"
        font: Theme.titleMedium
        color: Theme.onSurface
      }
      Text {
        Layout.alignment: Qt.AlignHCenter
        textFormat: Text.PlainText
        text: screen.model && screen.model.progressText !== "" ? screen.model.progressText : " "
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
      AppProgress { Layout.fillWidth: true; value: screen.model ? screen.model.progressValue : -1 }
    }

    EmptyState {
      objectName: "failedState"
      visible: screen.phase === "failed"
      anchors.fill: parent
      iconName: "error"
      title: "This export could not be read"
      text: screen.model ? screen.model.problem : ""
      action: AppButton { text: "Back"; variant: "outlined"; onClicked: screen.back() }
    }

    PageFrame {
      objectName: "chatList"
      visible: screen.showsChats && screen.gridChat < 0
      anchors.fill: parent
      Text {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.bottomMargin: 8
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: { screen.rev; return screen.model ? screen.model.listIntro() : "" }
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
      Repeater {
        model: { screen.rev; return screen.model && screen.showsChats && screen.gridChat < 0 ? screen.model.chatRows() : [] }
        delegate: RowLayout {
          required property var modelData
          required property int index
          Layout.fillWidth: true
          spacing: 0
          ToolButton {
            objectName: "chatTick " + index
            Layout.leftMargin: 8
            implicitWidth: 40
            implicitHeight: 40
            enabled: screen.ready
            display: AbstractButton.IconOnly
            checkable: true
            checked: modelData.opened
            Accessible.role: Accessible.CheckBox
            Accessible.name: modelData.title
            onToggled: screen.model.setOpened(index, checked)
            contentItem: Icon {
              name: parent.checked ? "check_box" : "check_box_outline_blank"
              size: 22
              color: parent.checked ? Theme.primary : Theme.onSurfaceVariant
              opacity: parent.enabled ? 1 : 0.38
            }
            background: ToolBackground { radius: 20 }
          }
          AppRow {
            objectName: "chat " + modelData.title
            Layout.fillWidth: true
            title: modelData.title
            subtitle: modelData.subtitle
            chevron: true
            tap: () => { screen.model.openPage(index); screen.pageChat = index }
          }
        }
      }
    }

    ChatGrid {
      objectName: "chatGrid"
      visible: screen.showsChats && screen.gridChat >= 0
      anchors.fill: parent
      review: screen.model
      chat: screen.gridChat
      rev: screen.rev
      ready: screen.ready
    }
  }

  Rectangle {
    id: bar
    objectName: "importBar"
    visible: screen.showsChats
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    height: barRow.implicitHeight + 24
    color: Theme.surfaceContainer
    readonly property bool importing: screen.phase === "importing"
    RowLayout {
      id: barRow
      anchors.fill: parent
      anchors.margins: 12
      anchors.leftMargin: 16
      spacing: 12
      ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
          Layout.fillWidth: true
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          maximumLineCount: 2
          elide: Text.ElideRight
          text: bar.importing ? "Adding to the library"
                              : (screen.model && screen.model.barAdds !== "" ? screen.model.barAdds : "Nothing ticked")
          font: Theme.titleSmall
          color: Theme.onSurface
        }
        Text {
          Layout.fillWidth: true
          visible: !bar.importing && screen.model && screen.model.barAdds !== "" && screen.model.barInto !== ""
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          maximumLineCount: 2
          elide: Text.ElideRight
          text: screen.model ? "Into " + screen.model.barInto : ""
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
        }
        AppProgress {
          visible: bar.importing
          Layout.fillWidth: true
          value: screen.model ? screen.model.importProgress : 0
        }
      }
      AppButton {
        objectName: "addButton"
        text: "Add to the library"
        variant: "filled"
        enabled: !bar.importing && screen.model !== null && screen.model.canAdd
        onClicked: screen.model.startImport()
      }
    }
  }
}
