import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The page at "/settings/chats": the chat exports found in Downloads, opening one from elsewhere, and how
// to make an export in WhatsApp and in Telegram. All state lives in the model.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "chatsScreen"
  color: Theme.surface
  focus: true

  readonly property var rows: model ? model.rows : []
  readonly property bool loading: model ? model.loading : true

  // The page counts as open from the moment it shows a model until it goes.
  property QtObject openedOn: null
  function attachModel() {
    if (openedOn === model) return
    if (openedOn) openedOn.pageClosed()
    openedOn = model
    if (model) model.pageOpened()
  }
  onModelChanged: attachModel()
  Component.onCompleted: attachModel()
  Component.onDestruction: if (openedOn) openedOn.pageClosed()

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
        display: AbstractButton.IconOnly
        Accessible.name: "Back"
        onClicked: screen.back()
        contentItem: Icon { name: "arrow_back"; size: 22 }
        background: ToolBackground { radius: 20 }
      }
      OneLineText {
        Layout.leftMargin: screen.canGoBack ? 8 : frame.side + (Theme.compact ? 24 : 16)
        Layout.fillWidth: true
        text: "Chats"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  PageFrame {
    id: frame
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    Text {
      Layout.fillWidth: true
      Layout.leftMargin: Theme.compact ? 24 : 16
      Layout.rightMargin: Theme.compact ? 24 : 16
      Layout.bottomMargin: 8
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: "The photos and videos of a chat, from an export of it, into an album of their own. Ombrel keeps who sent each and when, and none of the messages."
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
    SectionHeader {
      Layout.fillWidth: true
      title: "In Downloads"
    }
    Item {
      visible: screen.loading && screen.rows.length === 0
      Layout.fillWidth: true
      Layout.preferredHeight: 56
    }
    Repeater {
      model: screen.rows
      delegate: AppRow {
        required property var modelData
        required property int index
        objectName: "export " + modelData.title
        Layout.fillWidth: true
        iconName: modelData.icon
        title: modelData.title
        subtitle: modelData.subtitle
        chevron: true
        tap: () => { if (screen.model) screen.model.open(index) }
      }
    }
    AppRow {
      visible: !screen.loading && screen.rows.length === 0
      objectName: "noExport"
      Layout.fillWidth: true
      iconName: "download"
      title: "No chat export yet"
      subtitle: "One shows up here as soon as it is saved"
    }
    AppRow {
      objectName: "openElsewhere"
      Layout.fillWidth: true
      iconName: "folder_open"
      title: "Open an export from elsewhere"
      tap: () => { if (screen.model) screen.model.openElsewhere() }
    }
    SectionHeader {
      Layout.fillWidth: true
      title: "Export a chat"
    }
    AppRow {
      Layout.fillWidth: true
      iconName: "chat"
      title: "WhatsApp"
      subtitle: "Open the chat in WhatsApp on your phone, tap its name at the top, then Export Chat, and save the zip on this computer. It holds only what the phone has downloaded, and a chat with Advanced Chat Privacy on cannot be exported."
      subtitleLines: 4
    }
    AppRow {
      Layout.fillWidth: true
      iconName: "send"
      title: "Telegram"
      subtitle: "In Telegram Desktop, open the chat, then Export chat history from its menu. Tick Photos and Videos, raise the size limit for long videos, and pick Machine-readable JSON."
      subtitleLines: 4
    }
  }
}
