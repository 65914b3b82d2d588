import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.ChatReview

// One chat's grid: its header with notes and choices, then its sections of tiles, as rows of a list that
// makes only the rows near the view and reuses them as it scrolls.
ListView {
  id: grid
  objectName: "chatGrid"
  property QtObject review: null
  property int chat: -1
  property int rev: 0
  property bool ready: false

  readonly property var head: { rev; return review && chat >= 0 ? review.header(chat) : ({}) }
  // Centred; wider than 1 100 the sides take half of what is more.
  readonly property real side: 16 + (width > 1100 ? (width - 1100) / 2 : 0)
  readonly property real contentW: width - 2 * side
  readonly property int columns: Math.max(1, Math.ceil((contentW + 2) / 134))
  readonly property real cell: Math.floor((contentW - (columns - 1) * 2) / columns)

  boundsBehavior: Flickable.StopAtBounds
  clip: true
  reuseItems: true
  keyNavigationEnabled: false
  currentIndex: -1
  ScrollBar.vertical: AppScrollBar {}

  model: ChatGridRows {
    review: grid.review
    chat: grid.chat
    columns: grid.columns
  }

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

  header: Item {
    width: grid.width
    height: chatHeader.implicitHeight
    ChatHeader {
      id: chatHeader
      x: grid.side
      width: Math.min(640, grid.contentW)
      review: grid.review
      chat: grid.chat
      head: grid.head
      ready: grid.ready
    }
  }
  footer: Item { width: grid.width; height: 32 }

  delegate: Item {
    id: row
    required property string kind
    required property int section
    required property string title
    required property string count
    required property bool ownAlbum
    required property string tip
    required property bool canRename
    required property string note
    required property string tickLabel
    required property var tiles
    required property bool lastRow
    // Off while a reused row takes another one's place, so that its tiles do not fade into their state.
    property bool animate: true
    ListView.onPooled: animate = false
    ListView.onReused: animate = true

    width: grid.width
    height: kind === "tiles" ? grid.cell + (lastRow ? 0 : 2)
          : kind === "section" ? 16 + sectionHead.implicitHeight + 4
          : 32 + emptyText.implicitHeight

    Text {
      id: emptyText
      visible: row.kind === "empty"
      y: 32
      x: grid.side
      width: grid.contentW
      horizontalAlignment: Text.AlignHCenter
      text: row.kind === "empty" ? "None of them." : ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }

    Loader {
      id: sectionHead
      active: row.kind === "section"
      visible: active
      y: 16
      x: grid.side
      width: grid.contentW
      sourceComponent: ColumnLayout {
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
            text: row.title
            font: Theme.titleSmall
            color: Theme.onSurface
          }
          Text { text: row.count; font: Theme.bodySmall; color: Theme.onSurfaceVariant }
          Icon {
            visible: row.ownAlbum
            name: "photo_album"
            size: 18
            color: Theme.onSurfaceVariant
            HoverHandler { id: albumHover }
            ToolTip.visible: albumHover.hovered
            ToolTip.text: row.tip
          }
          ToolButton {
            visible: row.canRename
            enabled: grid.ready
            implicitWidth: 32
            implicitHeight: 32
            display: AbstractButton.IconOnly
            Accessible.name: "Rename the album"
            ToolTip.visible: hovered
            ToolTip.text: "Rename the album"
            onClicked: grid.askName(row.section)
            contentItem: Icon { name: "edit"; size: 18; opacity: parent.enabled ? 1 : 0.38 }
            background: ToolBackground { radius: 16 }
          }
          AppButton {
            text: row.tickLabel
            enabled: grid.ready
            onClicked: grid.review.tickSection(grid.chat, row.section)
          }
        }
        Text {
          visible: row.note !== ""
          Layout.fillWidth: true
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: row.note
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
        }
      }
    }

    // As many tiles as the grid has columns, kept across reuse; a short last row hides the rest.
    Row {
      visible: row.kind === "tiles"
      x: grid.side
      spacing: 2
      Repeater {
        model: grid.columns
        delegate: ChatTile {
          required property int index
          readonly property var shown: index < row.tiles.length ? row.tiles[index] : null
          visible: shown !== null
          width: grid.cell
          height: grid.cell
          tile: shown || ({})
          review: grid.review
          animate: row.animate
          onTapped: if (grid.ready) grid.review.tapTile(grid.chat, row.section, tile.path)
          onDetailsAsked: grid.showDetails(tile.path)
        }
      }
    }
  }
}
