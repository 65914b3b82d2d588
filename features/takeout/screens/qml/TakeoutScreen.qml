import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The page at "/settings/takeout": Takeout exports found in Downloads, opening one from elsewhere, and how
// to make one; an export's review shows over it. All state lives in the models.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "takeoutScreen"
  color: Theme.surface
  focus: true

  readonly property var rows: model ? model.rows : []
  readonly property bool loading: model ? model.loading : true
  readonly property QtObject review: model ? model.review : null

  property QtObject openedOn: null
  function attachModel() {
    if (openedOn === model) return
    openedOn = model
    if (model) model.pageOpened()
  }
  onModelChanged: attachModel()
  Component.onCompleted: attachModel()

  Item {
    id: page
    anchors.fill: parent
    visible: !screen.review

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
          text: "Google Photos"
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
        text: "Your photos and videos out of a Google Takeout export, each album of Google Photos as an album here. Anything already in the library is not added twice. Adding unpacks the files on this computer until they have uploaded, so it needs about as much free space as what you tick."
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
          objectName: "export " + index
          Layout.fillWidth: true
          iconName: "folder_zip"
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
        title: "No Takeout export yet"
        subtitle: "Its zips show up here as soon as they are saved"
      }
      AppRow {
        objectName: "openZips"
        Layout.fillWidth: true
        iconName: "folder_open"
        title: "Open zips or a folder from elsewhere"
        subtitle: "Pick all zips of one export at once"
        tap: () => { if (screen.model) screen.model.openZips() }
      }
      AppRow {
        objectName: "openFolder"
        Layout.fillWidth: true
        iconName: "folder"
        title: "Open an unpacked export folder"
        tap: () => { if (screen.model) screen.model.openFolder() }
      }
      SectionHeader {
        Layout.fillWidth: true
        title: "Export from Google"
      }
      AppRow {
        Layout.fillWidth: true
        iconName: "info"
        title: "Google Takeout"
        subtitle: "At takeout.google.com, deselect all, tick Google Photos and go on. Keep .zip as the file type; parts of 50 GB keep their number low. Google mails a link once the export is ready, which can take hours."
        subtitleLines: 4
      }
      AppRow {
        Layout.fillWidth: true
        iconName: "edit"
        title: "Edited copies"
        subtitle: "Google adds an edited copy next to each photo changed in Google Photos. The original comes in and the copy stays out."
        subtitleLines: 3
      }
    }
  }

  Loader {
    anchors.fill: parent
    active: screen.review !== null
    sourceComponent: TakeoutReviewScreen {
      model: screen.review
      onBack: if (screen.model) screen.model.closeReview()
    }
  }
}
