import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.TimelineBars
import Ombrel.Library
import Ombrel.People

// "/search": the field, the filter bar, the people and content strips, the slow line and the count line over the
// results; with nothing entered, the landing. All state lives in the model.
FocusScope {
  id: screen
  objectName: "searchScreen"
  property QtObject model: null
  // The shell's destination has nothing to go back to; the page's contract still asks for both.
  property bool canGoBack: false
  signal back()
  readonly property var layout: model ? model.layoutFor(width, height) : ({sideInset: 0, fieldWidth: width, filterBar: true, strips: true})
  readonly property real inset: layout.sideInset

  // The field lives in the grid's header: it is made with the grid page.
  property Item searchField: null
  readonly property Item resultsGrid: gridLoader.item ? gridLoader.item.grid : null
  function focusField() { if (searchField) { searchField.forceActiveFocus(); searchField.selectAll() } }
  function focusResults() { if (resultsGrid) resultsGrid.forceActiveFocus() }
  function openRating() { Dialogs.showAppSheet(screen, ratingSheet, {current: screen.model.minRating}, (stars) => { if (stars !== undefined) screen.model.setMinRating(stars) }) }
  function askName() { Dialogs.showAppDialog(screen, nameDialog, {dialogTitle: "Save this search", actionLabel: "Save", initial: screen.model.suggestedName()}, (name) => { if (typeof name === "string") screen.model.saveAs(name) }) }
  function openManage() { Dialogs.showAppSheet(screen, manageSheet, {}, null) }

  Component.onCompleted: { focusField(); if (model) model.setActive(enabled) }
  // A hidden branch of the shell is disabled.
  onEnabledChanged: if (model) model.setActive(enabled)
  Connections {
    target: screen.model
    function onTextReplaced() {
      const field = screen.searchField
      if (field && field.text !== screen.model.text) { field.text = screen.model.text; field.cursorPosition = field.text.length }
    }
  }

  Keys.onPressed: (event) => {
    const action = screen.model ? screen.model.bodyKey(event.key, event.modifiers, screen.searchField !== null && screen.searchField.activeFocus) : ""
    if (action === "save") { screen.askName(); event.accepted = true }
    else if (action === "saved") event.accepted = true
    else if (action === "focusField") { screen.focusField(); event.accepted = true }
  }

  Rectangle { anchors.fill: parent; color: Theme.surface }

  // The results in the shared photo grid, under the field, the filter bar, the strips and the count line.
  Loader {
    id: gridLoader
    objectName: "searchGrid"
    anchors.fill: parent
    focus: true
    readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("TimelineScreen") : ""
    function reload() {
      if (url === "" || !screen.model) { source = ""; return }
      setSource(url, {model: FeatureScreens.modelOf("TimelineScreen"), routePage: screen.model.gridPage,
                      titleBarShown: false, header: searchHeader, emptyView: searchEmptyView})
    }
    onUrlChanged: reload()
    Component.onCompleted: reload()
    onLoaded: {
      if (item.controller) screen.model.attachGrid(item.controller)
      item.controllerChanged.connect(() => { if (screen.model && item.controller) screen.model.attachGrid(item.controller) })
    }
  }

  // Without the grid (nothing registered it) the header and the empty view still show.
  Item {
    anchors.fill: parent
    visible: gridLoader.url === ""
    Loader { id: bareHeader; width: parent.width; active: parent.visible; sourceComponent: searchHeader }
    Loader { anchors.top: bareHeader.bottom; anchors.bottom: parent.bottom; width: parent.width; active: parent.visible; sourceComponent: searchEmptyView }
  }

  Component {
    id: searchHeader
    ColumnLayout {
      spacing: 0

      AppTextField {
        id: field
        objectName: "searchField"
        Layout.leftMargin: screen.inset + (screen.inset > 0 ? 0 : 16)
        Layout.rightMargin: screen.inset > 0 ? 0 : 16
        Layout.topMargin: 8
        Layout.preferredWidth: Math.min(screen.layout.fieldWidth, screen.width) - (screen.inset > 0 ? 0 : 32)
        leftPadding: 40
        rightPadding: 40
        placeholderText: "Search"
        // A header made again (the grid page reloaded) starts with the model's text.
        Component.onCompleted: { if (screen.model) text = screen.model.text; screen.searchField = field; screen.focusField() }
        Component.onDestruction: if (screen.searchField === field) screen.searchField = null
        onTextEdited: screen.model.text = text
        onAccepted: screen.model.submit()
        Keys.onPressed: (event) => {
          const action = screen.model.fieldKey(event.key)
          if (action === "focusResults") { screen.focusResults(); event.accepted = true }
          else if (action === "focusFilters") { chipRepeater.itemAt(0).forceActiveFocus(); event.accepted = true }
          else if (action === "clear") event.accepted = true
        }
        Icon { anchors.left: parent.left; anchors.leftMargin: 10; anchors.verticalCenter: parent.verticalCenter; name: "search"; size: 20; color: Theme.onSurfaceVariant }
        BarIconButton {
          objectName: "searchClear"
          anchors.right: parent.right
          anchors.verticalCenter: parent.verticalCenter
          width: 40
          height: 36
          iconSize: 18
          opacity: field.text !== "" || (screen.model && !screen.model.filtersEmpty) ? 1 : 0
          visible: opacity > 0
          Behavior on opacity { NumberAnimation { duration: Theme.stateMs } }
          iconName: "close"
          tooltip: "Clear (Esc)"
          onClicked: { screen.model.clear(); screen.focusField() }
        }
      }

      Flickable {
        id: bar
        objectName: "searchFilterBar"
        visible: screen.layout.filterBar
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.preferredHeight: 40
        contentWidth: chipRow.width + 2 * (screen.inset + 16)
        flickableDirection: Flickable.HorizontalFlick
        clip: true
        Keys.onDownPressed: (event) => { if (screen.model.hasResults) { screen.focusResults(); event.accepted = true } else event.accepted = false }
        Row {
          id: chipRow
          x: screen.inset + 16
          spacing: 8
          Repeater {
            id: chipRepeater
            model: screen.model ? screen.model.chips : []
            delegate: FilterChip {
              required property var modelData
              objectName: "searchChip-" + modelData.id
              label: modelData.label
              iconName: modelData.icon
              selected: modelData.selected
              clearable: modelData.clearable
              onCleared: screen.model.clearChip(modelData.id)
              onClicked: {
                if (modelData.id === "rating") screen.openRating()
                else if (modelData.id === "camera") screen.model.pickCamera()
                else if (modelData.id === "date") screen.model.pickDate()
                else screen.model.pressChip(modelData.id)
              }
            }
          }
        }
      }

      PeopleSearchStrip {
        objectName: "peopleStrip"
        visible: screen.layout.strips && model !== null
        model: screen.model ? screen.model.peopleStrip : null
        Layout.fillWidth: true
        Layout.leftMargin: screen.inset
        Layout.rightMargin: screen.inset
      }

      ColumnLayout {
        objectName: "contentStrip"
        visible: screen.layout.strips && screen.model && screen.model.contentMatches.length > 0
        opacity: visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.fadeMs } }
        Layout.fillWidth: true
        spacing: 0
        Text {
          objectName: "contentStripHeading"
          Layout.leftMargin: screen.inset + 16
          Layout.rightMargin: screen.inset + 16
          Layout.topMargin: 4
          Layout.bottomMargin: 8
          Layout.fillWidth: true
          textFormat: Text.StyledText
          elide: Text.ElideRight
          font: Theme.labelLarge
          color: Theme.onSurface
          text: "Looks like  <font color=\"" + Theme.onSurfaceVariant + "\">" + (screen.model ? Number(screen.model.contentMatches.length).toLocaleString(Qt.locale("en_US"), "f", 0) : "") + "</font>"
        }
        ListView {
          Layout.fillWidth: true
          Layout.leftMargin: screen.inset + 16
          Layout.rightMargin: screen.inset + 16
          Layout.preferredHeight: 104
          Layout.bottomMargin: 8
          orientation: ListView.Horizontal
          spacing: 4
          clip: true
          model: screen.model ? screen.model.contentMatches : []
          delegate: Item {
            required property string modelData
            required property int index
            objectName: "contentTile" + index
            width: 104
            height: 104
            CachedThumb { anchors.fill: parent; fileId: modelData; radius: 8 }
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: screen.model.openContentMatch(index) }
          }
        }
      }

      Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 2
        AppProgress {
          objectName: "searchSlowLine"
          anchors.fill: parent
          opacity: screen.model && screen.model.slow ? 1 : 0
          visible: opacity > 0
          Behavior on opacity { NumberAnimation { duration: Theme.stateMs } }
        }
      }

      RowLayout {
        objectName: "searchCountRow"
        visible: screen.layout.strips && screen.model && screen.model.hasResults
        opacity: visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.fadeMs } }
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 8
        Text {
          objectName: "searchCount"
          Layout.fillWidth: true
          textFormat: Text.PlainText
          text: screen.model ? screen.model.countText : ""
          font: Theme.labelMedium
          color: Theme.onSurfaceVariant
        }
        AppButton {
          objectName: "saveSearch"
          visible: screen.model && screen.model.savedName === ""
          leftPadding: 40
          text: "Save search"
          onClicked: screen.askName()
          Icon { x: 14; anchors.verticalCenter: parent.verticalCenter; name: "bookmark_add"; size: 18; color: parent.foreground }
        }
        RowLayout {
          visible: screen.model && screen.model.savedName !== ""
          Layout.minimumHeight: 40
          spacing: 4
          Icon { name: "bookmark"; size: 18; color: Theme.onSurfaceVariant }
          Text {
            objectName: "savedSearchName"
            Layout.maximumWidth: 240
            textFormat: Text.PlainText
            text: screen.model ? screen.model.savedName : ""
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.labelMedium
            color: Theme.onSurfaceVariant
          }
        }
      }
    }
  }

  // What the grid shows while it has no cells: the landing, the failure, "No results" or nothing.
  Component {
    id: searchEmptyView
    Item {
      SearchLanding {
        anchors.fill: parent
        visible: screen.model && screen.model.emptyView === "landing"
        opacity: visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.fadeMs } }
        model: screen.model
        onManage: screen.openManage()
      }
      EmptyState {
        objectName: "searchFailed"
        anchors.centerIn: parent
        visible: screen.model && screen.model.emptyView === "failed"
        iconName: "error_outline"
        title: "Search failed"
        action: AppButton { objectName: "searchRetry"; text: "Try again"; onClicked: screen.model.retry() }
      }
      EmptyState {
        objectName: "searchNoResults"
        anchors.centerIn: parent
        visible: screen.model && (screen.model.emptyView === "noResults" || screen.model.emptyView === "noResultsYet")
        iconName: "search_off"
        title: screen.model && screen.model.emptyView === "noResultsYet" ? "No results so far" : "No results"
        text: screen.model && screen.model.emptyView === "noResultsYet" ? "Your library is still loading." : ""
      }
    }
  }

  FilterChoiceSheet {
    id: choiceSheet
    objectName: "searchChoiceSheet"
    onChosen: (row) => screen.model.chooseCamera(row)
  }
  DateFilterSheet {
    id: dateSheet
    objectName: "searchDateSheet"
    onYearChosen: (year) => screen.model.chooseYear(year)
    onAnyDate: screen.model.clearDates()
    onPickRange: screen.model.pickRange()
  }
  DateRangePicker {
    id: rangePicker
    objectName: "searchRangePicker"
    onPicked: (first, last) => screen.model.pickedRange(first, last)
  }
  Connections {
    target: screen.model
    function onChoiceSheetRequested(sheet, title, anyLabel, anySelected, rows, emptyText) {
      choiceSheet.show(sheet, title, anyLabel, anySelected, rows, emptyText)
    }
    function onDateSheetRequested(years, canClear) { dateSheet.show(years, canClear) }
    function onRangePickerRequested(first, last, initialStart, initialEnd) {
      rangePicker.show(first, last, initialStart, initialEnd)
    }
  }

  Component { id: ratingSheet; RatingSheet {} }
  Component { id: nameDialog; SavedSearchNameDialog {} }
  Component { id: manageSheet; SavedSearchManageSheet { model: screen.model; host: screen } }
}
