import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// Places for photos from a camera without GPS, out of GPX tracks.
Rectangle {
  id: screen
  property QtObject model: null
  // This visit's state: the launcher makes it afresh, a test may give it directly.
  property QtObject page: null
  function takeModel() {
    if (!model || page) return
    page = model.open !== undefined ? model.open(screen) : model
  }
  onModelChanged: takeModel()
  Component.onCompleted: takeModel()
  property bool canGoBack: false
  signal back()
  objectName: "geotagScreen"
  color: Theme.surface
  focus: true

  readonly property bool editable: page ? page.editable : true
  readonly property bool reading: page ? page.reading : false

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
        enabled: screen.editable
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
        Layout.leftMargin: screen.canGoBack ? 8 : 24
        Layout.fillWidth: true
        text: "Places from a track"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  EmptyState {
    objectName: "geotagEmpty"
    anchors.centerIn: parent
    width: Math.min(parent.width - 48, 480)
    visible: screen.page && !screen.page.hasTracks
    iconName: "route"
    title: "Places for photos from a camera without GPS"
    text: "Open a GPX file from a watch or a phone app that recorded where you went, and photos taken meanwhile get a place from it."
    action: AppButton {
      objectName: "openFirst"
      text: screen.reading ? "Reading the track" : "Open a GPX file"
      enabled: !screen.reading
      onClicked: screen.page.openFiles()
    }
  }

  PageFrame {
    objectName: "geotagPage"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: bar.top
    visible: screen.page && screen.page.hasTracks
    // While places are being added nothing on the list can change.
    enabled: screen.editable
    opacity: screen.editable ? 1 : 0.6

    Text {
      Layout.fillWidth: true
      Layout.leftMargin: 24
      Layout.rightMargin: 24
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: "Photos without a place get one from where the track was when they were taken."
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }

    SectionHeader { Layout.fillWidth: true; title: "Tracks" }
    Repeater {
      model: screen.page ? screen.page.tracks : []
      delegate: AppRow {
        required property var modelData
        required property int index
        objectName: "track " + index
        Layout.fillWidth: true
        iconName: "route"
        title: modelData.name
        subtitle: modelData.subtitle
        trailingItem: ToolButton {
          objectName: "closeTrack"
          enabled: screen.editable
          implicitWidth: 36
          implicitHeight: 36
          display: AbstractButton.IconOnly
          Accessible.name: "Close this track"
          ToolTip.visible: hovered
          ToolTip.text: "Close this track"
          onClicked: screen.page.closeTrack(index)
          contentItem: Icon { name: "close"; size: 20 }
          background: ToolBackground { radius: 18 }
        }
      }
    }
    AppRow {
      objectName: "openAnother"
      Layout.fillWidth: true
      iconName: "add"
      title: screen.reading ? "Reading the track" : "Open another GPX file"
      enabled: !screen.reading && screen.editable
      tap: () => screen.page.openFiles()
    }

    SectionHeader { Layout.fillWidth: true; title: "Camera" }
    AppChoiceRow {
      Layout.fillWidth: true
      title: "Time zone"
      subtitle: "For photos whose file does not name a zone. This device's zone keeps its summer time on each date."
      subtitleLines: 3
      enabled: screen.editable
      choices: screen.page ? screen.page.zoneChoices : []
      current: screen.page ? screen.page.zone : ""
      changed: (picked) => screen.page.setZone(picked)
    }
    AppChoiceRow {
      Layout.fillWidth: true
      title: "Clock"
      subtitle: "How far the camera's clock was from the real time."
      subtitleLines: 2
      enabled: screen.editable
      choices: screen.page ? screen.page.shiftChoices : []
      current: screen.page ? screen.page.shift : ""
      changed: (picked) => screen.page.setShift(picked)
    }

    SectionHeader { Layout.fillWidth: true; title: "Matching" }
    AppChoiceRow {
      id: scopeRow
      objectName: "geotagScopeRow"
      Layout.fillWidth: true
      title: "Photos"
      sheetTitle: "Photos"
      enabled: screen.editable
      readonly property string every: "Every photo in the track's time"
      readonly property string album: "Of one album"
      choices: [every, album]
      current: screen.page && screen.page.scope !== "In the track's time" ? album : every
      labelOf: (value) => value
      value: screen.page ? screen.page.scope : ""
      changed: (picked) => {
        if (picked === every) screen.page.setEveryPhoto()
        else screen.page.chooseAlbum(scopeRow)
      }
    }
    AppChoiceRow {
      Layout.fillWidth: true
      title: "Place from"
      subtitle: "Between two points follows the line from one to the next, when both are close enough in time."
      subtitleLines: 3
      enabled: screen.editable
      choices: screen.page ? screen.page.modeChoices : []
      current: screen.page ? screen.page.mode : ""
      changed: (picked) => screen.page.setMode(picked)
    }
    AppChoiceRow {
      Layout.fillWidth: true
      title: "Furthest from a point"
      subtitle: "How far in time a photo may be from a point of the track."
      subtitleLines: 2
      enabled: screen.editable
      choices: screen.page ? screen.page.windowChoices : []
      current: screen.page ? screen.page.window : ""
      changed: (picked) => screen.page.setWindow(picked)
    }

    SectionHeader { Layout.fillWidth: true; title: "What gets a place" }
    AppRow {
      objectName: "reviewError"
      Layout.fillWidth: true
      visible: screen.page && screen.page.reviewState === "error"
      iconName: "error_outline"
      title: "The photos could not be matched"
      subtitle: "Open the track again, or look in the log"
    }
    Item {
      Layout.fillWidth: true
      implicitHeight: 64
      visible: screen.page && screen.page.reviewState === "none"
    }
    AppRow {
      objectName: "noDays"
      Layout.fillWidth: true
      visible: screen.page && screen.page.noDaysText !== ""
      title: screen.page ? screen.page.noDaysText : ""
    }
    Repeater {
      model: screen.page ? screen.page.days : []
      delegate: AppRow {
        required property var modelData
        Layout.fillWidth: true
        iconName: "calendar_today"
        title: modelData.title
        subtitle: modelData.towns
        value: modelData.count
      }
    }
    AppRow {
      objectName: "unmatched"
      Layout.fillWidth: true
      visible: screen.page && screen.page.unmatched !== ""
      iconName: "location_off"
      title: "No point close enough"
      subtitle: "They stay without a place. The Clock setting or a longer Furthest from a point may reach them."
      subtitleLines: 3
      value: screen.page ? screen.page.unmatched : ""
    }
  }

  // The bar at the bottom: what adding would do, or how far it got.
  Rectangle {
    id: bar
    objectName: "addBar"
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.page && screen.page.hasTracks
    height: visible ? barRow.implicitHeight + 24 : 0
    color: Theme.surfaceContainer
    RowLayout {
      id: barRow
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.verticalCenter: parent.verticalCenter
      anchors.leftMargin: 24
      anchors.rightMargin: 24
      spacing: 16
      ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        Text {
          objectName: "barTitle"
          Layout.fillWidth: true
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          maximumLineCount: 2
          elide: Text.ElideRight
          text: screen.page ? screen.page.barTitle : ""
          font: Theme.titleSmall
          color: Theme.onSurface
        }
        Text {
          Layout.fillWidth: true
          visible: screen.page && !screen.page.adding
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          maximumLineCount: 4
          elide: Text.ElideRight
          text: "On every device. Photos that have a place keep it."
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
        }
        AppProgress {
          Layout.fillWidth: true
          visible: screen.page && screen.page.adding
          value: screen.page ? screen.page.progress : -1
        }
      }
      AppButton {
        objectName: "addPlaces"
        text: "Add places"
        variant: "filled"
        enabled: screen.page ? screen.page.canAdd : false
        onClicked: screen.page.addPlaces()
      }
    }
  }
}
