import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Albums

// "Library": the library header, then the albums of one level as a grid, with search over every album,
// the sort order, "New album" and selection with pointer and keys. All state lives in the model.
Rectangle {
  id: screen
  objectName: "albumsScreen"
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  // Controls the album page adds after the screen's own ("Album options").
  property Component extraAction: null
  color: Theme.surface
  focus: true
  onModelChanged: grid.tellFirstScreen()

  readonly property bool selecting: model ? model.selectedCount > 0 : false
  readonly property bool searching: model ? model.searching : false
  // A tile carries albums: the tiles make what takes them only meanwhile.
  property bool carryingAlbums: false
  // The results, once made, stay for the next search.
  property bool searchedOnce: false
  onSearchingChanged: if (searching) searchedOnce = true

  Keys.onPressed: (event) => {
    if (!model || event.isAutoRepeat && event.key !== Qt.Key_Space && false) return
    if (searching) {
      if (event.key === Qt.Key_Escape) { model.closeSearch(); grid.forceActiveFocus(); event.accepted = true }
      return
    }
    event.accepted = model.key(event.key, event.modifiers, event.text, screen)
  }

  BackStep {
    active: screen.selecting || screen.searching
    onBack: {
      if (screen.selecting) screen.model.clearSelection()
      else screen.model.closeSearch()
    }
  }

  // The first frame drawn once the first screen's covers are decoded: what the model holds back starts.
  Connections {
    target: screen.model && screen.model.awaitsFirstFrame ? screen.Window.window : null
    function onAfterRendering() { if (screen.model) screen.model.firstScreenDrawn() }
  }

  Connections {
    target: screen.model
    function onSearchFocusRequested() { Qt.callLater(() => { if (screen.searching && searchBar.item) searchBar.item.field.forceActiveFocus() }) }
  }

  // The app bar: the selection bar, the search bar or the title bar.
  Item {
    id: bar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56

    // The selection and search bars are made only while they show: most openings show neither.
    Loader {
      anchors.fill: parent
      anchors.leftMargin: 4
      anchors.rightMargin: 8
      active: screen.selecting
      sourceComponent: RowLayout {
        objectName: "selectionBar"
        BarButton { iconName: "close"; label: "Clear selection"; key: "Esc"; onClicked: screen.model.clearSelection() }
        Text {
          Layout.fillWidth: true
          textFormat: Text.PlainText
          text: screen.model ? screen.model.selectionTitle : ""
          font: Theme.titleMedium
          color: Theme.onSurface
          elide: Text.ElideRight
      }
      BarButton {
        objectName: "renameSelected"
        visible: screen.model && screen.model.selectedCount === 1
        iconName: "drive_file_rename_outline"; label: "Rename"; key: "F2"
        onClicked: screen.model.renameSelected(screen)
      }
      BarButton {
        objectName: "mergeSelected"
        visible: screen.model && screen.model.selectedCount >= 2
        iconName: "merge"; label: "Merge"; key: "G"
        onClicked: screen.model.mergeSelected(screen)
      }
      BarButton { objectName: "moveSelected"; iconName: "drive_file_move"; label: "Move"; key: "M"; onClicked: screen.model.moveSelected(screen) }
      BarButton { objectName: "deleteSelected"; iconName: "delete_outline"; label: "Delete"; key: "Delete"; onClicked: screen.model.deleteSelected(screen) }
      }
    }

    Loader {
      id: searchBar
      anchors.fill: parent
      anchors.leftMargin: 4
      anchors.rightMargin: 8
      active: !screen.selecting && screen.searching
      sourceComponent: RowLayout {
        property alias field: searchField
        BarButton { iconName: "close"; label: "Close search"; key: "Esc"; onClicked: { screen.model.closeSearch(); grid.forceActiveFocus() } }
        TextField {
          id: searchField
          objectName: "albumsSearchField"
          Layout.fillWidth: true
          placeholderText: "Search all albums"
          placeholderTextColor: Theme.onSurfaceVariant
          font: Theme.bodyLarge
          color: Theme.onSurface
          background: null
          inputMethodHints: Qt.ImhNoPredictiveText
          EnterKey.type: Qt.EnterKeySearch
          text: screen.model ? screen.model.searchText : ""
          onTextEdited: screen.model.searchText = text
          onAccepted: screen.model.openFirstResult()
          Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Down) { if (searchResults.item) searchResults.item.list.forceActiveFocus(); event.accepted = true }
            else if (event.key === Qt.Key_Escape) { screen.model.closeSearch(); grid.forceActiveFocus(); event.accepted = true }
          }
      }
      }
    }

    RowLayout {
      anchors.fill: parent
      anchors.leftMargin: 16
      anchors.rightMargin: 8
      visible: !screen.selecting && !screen.searching
      ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        Text {
          objectName: "albumsTitle"
          Layout.fillWidth: true
          textFormat: Text.PlainText
          text: screen.model ? screen.model.title : ""
          font: Theme.titleLarge
          color: Theme.onSurface
          elide: Text.ElideRight
          maximumLineCount: 1
        }
        Text {
          Layout.fillWidth: true
          visible: text !== ""
          textFormat: Text.PlainText
          text: screen.model ? screen.model.path : ""
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
          elide: Text.ElideRight
          maximumLineCount: 1
        }
      }
      BarButton { objectName: "openSearch"; iconName: "search"; label: "Search albums"; key: "start typing"; onClicked: screen.model.openSearch("") }
      // Made only inside an album: the top level's sort and "New album" buttons are the section header's.
      Loader {
        active: screen.model && !screen.model.topLevel
        visible: active
        sourceComponent: Component {
          Row {
            // The bar's own spacing between the two.
            spacing: 5
            SortButton { anchors.verticalCenter: parent.verticalCenter; model: screen.model }
            BarButton {
              iconName: "add"; label: "New album"; key: "Ctrl+N"
              onClicked: screen.model.newAlbum(screen)
            }
          }
        }
      }
      Loader { active: screen.extraAction !== null; sourceComponent: screen.extraAction }
    }
  }

  Item {
    id: body
    anchors.top: bar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom

    AppSpinner { anchors.centerIn: parent; visible: !screen.model || screen.model.phase === "loading" }
    Loader {
      anchors.centerIn: parent
      active: screen.model && screen.model.phase === "failed"
      sourceComponent: Component {
        EmptyState {
          iconName: "error_outline"
          title: "Could not load albums"
          text: screen.model ? screen.model.errorText : ""
        }
      }
    }

    FadeIn {
      anchors.fill: parent
      armed: screen.model && screen.model.phase === "grid" && !screen.searching
      visible: screen.model && screen.model.phase === "grid" && !screen.searching
      GridView {
        id: grid
        objectName: "albumsGrid"
        anchors.fill: parent
        anchors.leftMargin: 16 - 6
        anchors.rightMargin: 16 - 6
        focus: true
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // The tiles take the focus themselves; the view never scrolls to a current item.
        currentIndex: -1
        keyNavigationEnabled: false
        // Only the tiles in view are made: tiles built ahead cost the first frame more than they save a
        // scroll, whose rows come one at a time.
        cacheBuffer: 0
        // The header grows once its tiles know their size; a view still at its top stays there, so the
        // cover tiles are not left under the bar.
        property bool pinnedTop: true
        onMovementEnded: pinnedTop = atYBeginning
        readonly property int columns: screen.model ? screen.model.columnsFor(screen.width) : 2
        cellWidth: width / columns
        cellHeight: (cellWidth - 12) / 0.78 + 12
        // The tiles in view below the header, and their covers' width in pixels: the model decodes those
        // covers while the tiles are made. Unknown (0) until the header is.
        readonly property int firstScreenTiles: headerItem && cellHeight > 0
                                                ? columns * Math.max(0, Math.ceil((height - headerItem.height) / cellHeight)) : 0
        readonly property int coverPixelWidth: Math.ceil((cellWidth - 12) * Screen.devicePixelRatio)
        readonly property int headerCoverPixelWidth: headerItem ? headerItem.coverPixelWidth : 0
        function tellFirstScreen() { if (screen.model) screen.model.setFirstScreen(firstScreenTiles, coverPixelWidth, headerCoverPixelWidth) }
        onFirstScreenTilesChanged: tellFirstScreen()
        onCoverPixelWidthChanged: tellFirstScreen()
        onHeaderCoverPixelWidthChanged: tellFirstScreen()
        model: screen.model ? screen.model.tileRows : null
        ScrollBar.vertical: AppScrollBar {}
        header: Column {
          width: grid.width
          // The pixel width of the header's cover pictures, which the model decodes ahead too.
          readonly property int coverPixelWidth: Math.ceil((libraryHeader.layout.coverWidth || 0) * Screen.devicePixelRatio)
          // Its parts' heights, known as they are made and kept while the grid is hidden (loading or
          // searching): the column's own comes a polish later and leaves out what is hidden, so the grid
          // made its first albums for a 4 px header and dropped most of them again.
          height: (screen.model && screen.model.topLevel ? libraryHeader.height + albumsSection.implicitHeight : 0) +
                  endGap.height
          onHeightChanged: if (grid.pinnedTop) Qt.callLater(grid.positionViewAtBeginning)
          LibraryHeader {
            id: libraryHeader
            objectName: "libraryHeader"
            visible: screen.model && screen.model.topLevel
            height: screen.model && screen.model.topLevel ? implicitHeight : 0
            width: parent.width
            model: screen.model
          }
          SectionHeader {
            id: albumsSection
            visible: screen.model && screen.model.topLevel
            width: parent.width
            title: "Albums"
            inset: 6
            topGap: 16
            SortButton { objectName: "albumsSort"; model: screen.model }
            BarButton { objectName: "newAlbum"; iconName: "add"; size: 20; label: "New album"; key: "Ctrl+N"; onClicked: screen.model.newAlbum(screen) }
          }
          Item { id: endGap; width: 1; height: screen.model && screen.model.topLevel ? 4 : 16 }
        }
        // Its empty state and spinner are made only for an empty grid: most openings have albums.
        footer: Item {
          width: grid.width
          height: grid.count === 0 && screen.model && screen.model.topLevel ? Math.max(240, grid.height - grid.headerItem.height) : 24
          Loader {
            anchors.centerIn: parent
            active: grid.count === 0 && screen.model && screen.model.topLevel && !screen.model.arriving
            sourceComponent: Component {
              EmptyState {
                iconName: "photo_album"
                title: "No albums yet"
                text: "Select photos and add them to an album."
              }
            }
          }
          Loader {
            anchors.centerIn: parent
            active: grid.count === 0 && screen.model && screen.model.arriving
            sourceComponent: Component { AppSpinner {} }
          }
        }
        delegate: Item {
          id: cell
          required property string albumId
          required property string title
          required property string detail
          required property string coverFileId
          required property bool selected
          required property bool device
          required property int index
          width: grid.cellWidth
          height: grid.cellHeight
          AlbumTile {
            objectName: "albumTile" + index
            anchors.fill: parent
            anchors.margins: 6
            albumId: cell.albumId
            title: cell.title
            detail: cell.detail
            coverFileId: cell.coverFileId
            selected: cell.selected
            device: cell.device
            tileIndex: index
            selecting: screen.selecting
            onTapped: (shift, command) => screen.model.tap(index, shift, command, this)
            onSecondary: (x, y) => screen.model.secondaryTap(index, x, y, this)
            onFocusedChanged2: (focused) => focused ? screen.model.focusTile(index) : screen.model.blurTile(index)
            dragOf: () => ({payload: screen.model.dragPayload(index), label: screen.model.dragLabel(index)})
            accepts: (payload) => screen.model.acceptsDrop(index, payload)
            onAlbumsDropped: (payload) => screen.model.dropAlbums(index, payload)
            albumsCarried: screen.carryingAlbums
            onCarrying: (active) => screen.carryingAlbums = active
          }
        }
      }
    }

    // The search's results are made once a search opens: most openings never search.
    Loader {
      id: searchResults
      anchors.fill: parent
      active: screen.searching || screen.searchedOnce
      sourceComponent: Component {
        Item {
          property alias list: results
          FadeIn {
            anchors.fill: parent
            armed: screen.searching
            visible: screen.searching && screen.model && screen.model.phase === "grid"
            ListView {
              id: results
              objectName: "albumsResults"
              anchors.fill: parent
              clip: true
              model: screen.model && screen.searching ? screen.model.results : []
              Keys.onPressed: (event) => {
                if (event.modifiers & (Qt.ControlModifier | Qt.MetaModifier | Qt.AltModifier)) return
                if (event.key === Qt.Key_Backspace && screen.model.searchText !== "") {
                  screen.model.searchText = screen.model.searchText.slice(0, -1)
                } else if (event.text !== "" && event.text !== "/" && event.text !== "?" && event.text.charCodeAt(0) > 32 && event.text.charCodeAt(0) !== 127) {
                  screen.model.searchText = screen.model.searchText + event.text
                } else {
                  return
                }
                if (searchBar.item) {
                  searchBar.item.field.forceActiveFocus()
                  searchBar.item.field.cursorPosition = searchBar.item.field.text.length
                }
                event.accepted = true
              }
              delegate: AlbumListRow {
                required property var modelData
                required property int index
                objectName: "albumResult" + index
                width: ListView.view.width
                title: modelData.title
                subtitle: modelData.subtitle
                coverFileId: modelData.coverFileId
                onTapped: screen.model.openResult(index)
              }
            }
          }
          EmptyState {
            objectName: "noAlbumMatches"
            anchors.centerIn: parent
            visible: screen.searching && screen.model && screen.model.phase === "grid" && list.count === 0
            iconName: "search_off"
            title: "No album matches"
          }
        }
      }
    }
  }

  component BarButton: ToolButton {
    property string iconName: ""
    property string label: ""
    property string key: ""
    property real size: 24
    implicitWidth: 40
    implicitHeight: 40
    focusPolicy: Qt.NoFocus
    Accessible.name: label
    ToolTip.visible: hovered
    ToolTip.text: label + " (" + key + ")"
    ToolTip.delay: Theme.tooltipDelayMs
    contentItem: Icon { name: parent.iconName; size: parent.size }
    background: Rectangle { radius: 20; color: parent.hovered ? Theme.hoverTint : "transparent" }
  }
}
