import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The page at "/settings/links": every link with its facts and problems, the bucket's last problem and
// its test. The rows and what their taps do live in the model.
Rectangle {
  id: screen
  property QtObject model: null
  property var routePage: null
  property bool canGoBack: false
  signal back()
  objectName: "sharedLinksScreen"
  color: Theme.surface
  focus: true

  // The links are watched while a page shows them.
  property QtObject watchedOn: null
  function watchModel() {
    if (watchedOn === model) return
    if (watchedOn) watchedOn.watch(false)
    watchedOn = model
    if (model) model.watch(true)
  }
  onModelChanged: watchModel()
  Component.onDestruction: if (watchedOn) watchedOn.watch(false)

  Component.onCompleted: watchModel()
  readonly property string body: model ? model.body : "loading"

  function toneColor(tone) {
    if (tone === "error") return Theme.error
    if (tone === "primary") return Theme.primary
    return Theme.onSurfaceVariant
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
        display: AbstractButton.IconOnly
        Accessible.name: "Back"
        onClicked: screen.back()
        contentItem: Icon { name: "arrow_back"; size: 22 }
        background: ToolBackground { radius: 20 }
      }
      OneLineText {
        Layout.leftMargin: screen.canGoBack ? 8 : frame.side + (Theme.compact ? 24 : 16)
        Layout.fillWidth: true
        text: "Shared links"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  Item {
    id: content
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom

    EmptyState {
      objectName: "needsBucketPanel"
      anchors.fill: parent
      visible: screen.body === "needsBucket"
      iconName: "link_off"
      title: "Shared links need an S3 bucket"
      text: "A link is a page anyone can open without signing in, which only an S3 bucket with public pages can serve. Add an S3 bucket in Storage that holds everything, and links are made there."
    }

    EmptyState {
      objectName: "linksErrorPanel"
      anchors.fill: parent
      visible: screen.body === "error"
      iconName: "error"
      title: "Could not load shared links"
      text: screen.model ? screen.model.errorText : ""
      action: AppButton {
        variant: "outlined"
        text: "Try again"
        onClicked: screen.model.retry()
      }
    }

    AppSpinner {
      anchors.centerIn: parent
      visible: screen.body === "loading"
      shown: visible
    }

    EmptyState {
      objectName: "noLinksPanel"
      anchors.fill: parent
      visible: screen.body === "empty"
      iconName: "link"
      title: "No shared links"
      text: "An album's menu and a selection's bar have Share link. People open it in a browser, with no account."
      action: AppButton {
        variant: "outlined"
        text: "Test this bucket"
        onClicked: screen.model.testBucket()
      }
    }

    FadeIn {
      anchors.fill: parent
      visible: screen.body === "list"
      armed: visible
      PageFrame {
        id: frame
        objectName: "linksList"
        width: content.width
        height: content.height

        Reveal {
          Layout.fillWidth: true
          shown: screen.model !== null && screen.model.troubleShown
          AppRow {
            objectName: "troubleRow"
            width: parent ? parent.width : 0
            iconName: "error"
            iconColor: Theme.error
            title: screen.model ? screen.model.troubleTitle : ""
            subtitle: screen.model ? screen.model.troubleSubtitle : ""
            subtitleLines: 2
            tap: () => screen.model.tapTrouble()
          }
        }

        Repeater {
          model: screen.model ? screen.model.rows : []
          delegate: AbstractButton {
            id: tile
            required property var modelData
            objectName: "linkTile-" + modelData.id
            Layout.fillWidth: true
            hoverEnabled: !modelData.withdrawn
            focusPolicy: modelData.withdrawn ? Qt.NoFocus : Qt.StrongFocus
            leftPadding: Theme.compact ? 24 : 16
            rightPadding: 8
            topPadding: 10
            bottomPadding: 10
            Accessible.name: modelData.title
            onClicked: if (!modelData.withdrawn) screen.model.tapRow(modelData.id)
            background: Rectangle { color: tile.hovered ? Theme.hoverTint : "transparent" }
            contentItem: RowLayout {
              spacing: 16
              Icon {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                name: tile.modelData.withdrawn ? "link_off" : "link"
                size: 22
                color: Theme.onSurfaceVariant
              }
              ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                  Layout.fillWidth: true
                  textFormat: Text.PlainText
                  elide: Text.ElideRight
                  text: tile.modelData.title
                  font: Theme.bodyLarge
                  color: Theme.onSurface
                }
                Text {
                  Layout.fillWidth: true
                  textFormat: Text.PlainText
                  elide: Text.ElideRight
                  text: tile.modelData.subtitle
                  font: Theme.bodyMedium
                  color: Theme.onSurfaceVariant
                }
                Repeater {
                  model: tile.modelData.lines
                  delegate: Text {
                    required property var modelData
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    text: modelData.text
                    font: Theme.bodySmall
                    color: screen.toneColor(modelData.tone)
                  }
                }
              }
              AppMenuButton {
                Layout.alignment: Qt.AlignTop
                visible: !tile.modelData.withdrawn
                tooltip: "More"
                onSelected: (value) => screen.model.act(tile.modelData.id, value)
                AppMenuItem { value: "copy"; label: "Copy link"; iconName: "content_copy" }
                AppMenuItem { value: "share"; label: "Share"; iconName: "share" }
                AppMenuItem { value: "qr"; label: "Show QR code"; iconName: "qr_code" }
                AppMenuItem { value: "details"; label: "Details and changes"; iconName: "tune" }
                MenuSeparator {}
                AppMenuItem { value: "withdraw"; label: "Withdraw"; iconName: "link_off"; tint: Theme.error }
              }
            }
          }
        }

        SectionHeader {
          Layout.fillWidth: true
          title: "This bucket"
        }
        AppRow {
          objectName: "bucketRow"
          Layout.fillWidth: true
          iconName: "network_check"
          title: screen.model ? screen.model.bucketTitle : ""
          subtitle: screen.model ? screen.model.bucketSubtitle : ""
          tap: () => screen.model.testBucket()
        }
        Text {
          objectName: "linksFootnote"
          Layout.fillWidth: true
          Layout.leftMargin: Theme.compact ? 24 : 16
          Layout.rightMargin: Theme.compact ? 24 : 16
          Layout.topMargin: 12
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: "Nothing records whether a link was opened. A link follows what it shares while one of your devices has the app open."
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
        }
      }
    }
  }
}
