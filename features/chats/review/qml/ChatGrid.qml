import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// One chat's grid: its header with notes and choices, then its sections of tiles.
Flickable {
  id: grid
  objectName: "chatGrid"
  property QtObject review: null
  property int chat: -1
  property int rev: 0
  property bool ready: false

  readonly property var head: { rev; return review && chat >= 0 ? review.header(chat) : ({}) }
  readonly property var sections: { rev; return review && chat >= 0 ? review.sections(chat) : [] }
  // Centred; wider than 1 100 the sides take half of what is more.
  readonly property real side: 16 + (width > 1100 ? (width - 1100) / 2 : 0)
  readonly property real contentW: width - 2 * side
  readonly property int columns: Math.max(1, Math.ceil((contentW + 2) / 134))
  readonly property real cell: Math.floor((contentW - (columns - 1) * 2) / columns)

  contentHeight: column.implicitHeight + 32
  boundsBehavior: Flickable.StopAtBounds
  clip: true
  ScrollBar.vertical: AppScrollBar {}

  function askName(section) {
    Dialogs.showAppDialog(grid, nameDialog, {initial: review.sectionTitle(chat, section)}, (answer) => {
      if (answer !== undefined) review.renameSectionAt(chat, section, answer)
    })
  }
  function showDetails(path) {
    Dialogs.showAppDialog(grid, detailsDialog, {details: review.details(chat, path), review: review}, () => {})
  }
  Component { id: nameDialog; ChatNameDialog {} }
  Component { id: detailsDialog; ChatDetailsDialog {} }

  ColumnLayout {
    id: column
    x: grid.side
    width: grid.contentW
    spacing: 0

    ChatHeader {
      Layout.fillWidth: true
      Layout.maximumWidth: 640
      review: grid.review
      chat: grid.chat
      head: grid.head
      ready: grid.ready
    }

    Text {
      visible: grid.sections.length === 0
      Layout.fillWidth: true
      Layout.topMargin: 32
      horizontalAlignment: Text.AlignHCenter
      text: "None of them."
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }

    Repeater {
      model: grid.sections
      delegate: ColumnLayout {
        id: sectionItem
        required property var modelData
        required property int index
        Layout.fillWidth: true
        Layout.topMargin: 16
        spacing: 4
        RowLayout {
          Layout.fillWidth: true
          spacing: 8
          Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            text: sectionItem.modelData.title
            font: Theme.titleSmall
            color: Theme.onSurface
          }
          Text { text: sectionItem.modelData.count; font: Theme.bodySmall; color: Theme.onSurfaceVariant }
          Icon {
            visible: sectionItem.modelData.ownAlbum
            name: "photo_album"
            size: 18
            color: Theme.onSurfaceVariant
            HoverHandler { id: albumHover }
            ToolTip.visible: albumHover.hovered
            ToolTip.text: sectionItem.modelData.tip
          }
          ToolButton {
            visible: sectionItem.modelData.canRename
            enabled: grid.ready
            implicitWidth: 32
            implicitHeight: 32
            display: AbstractButton.IconOnly
            Accessible.name: "Rename the album"
            ToolTip.visible: hovered
            ToolTip.text: "Rename the album"
            onClicked: grid.askName(sectionItem.index)
            contentItem: Icon { name: "edit"; size: 18; opacity: parent.enabled ? 1 : 0.38 }
            background: Rectangle { radius: 16; color: parent.hovered ? Theme.hoverTint : "transparent" }
          }
          AppButton {
            text: sectionItem.modelData.tickLabel
            enabled: grid.ready
            onClicked: grid.review.tickSection(grid.chat, sectionItem.index)
          }
        }
        Text {
          visible: sectionItem.modelData.note !== ""
          Layout.fillWidth: true
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: sectionItem.modelData.note
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
        }
        Flow {
          Layout.fillWidth: true
          spacing: 2
          Repeater {
            model: sectionItem.modelData.tiles
            delegate: ChatTile {
              required property var modelData
              width: grid.cell
              height: grid.cell
              tile: modelData
              review: grid.review
              onTapped: if (grid.ready) grid.review.tapTile(grid.chat, sectionItem.index, modelData.path)
              onDetailsAsked: grid.showDetails(modelData.path)
            }
          }
        }
      }
    }
    Item { Layout.preferredHeight: 32 }
  }
}
