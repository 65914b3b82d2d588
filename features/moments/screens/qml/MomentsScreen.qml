import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.Library
import Ombrel.Timeline

// "Suggestions": today's date in earlier years above the moments no album holds yet; a card can be
// dismissed (with undo) or saved as an album. All state lives in the model.
Rectangle {
  id: screen
  objectName: "momentsScreen"
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  color: Theme.surface
  readonly property bool hasYears: model && model.onThisDay.length > 0
  readonly property bool hasCards: model && model.phase === "list"

  function openGrid(tag, args) {
    PageRoutes.pushRouteWithContainer(screen, gridPage, tag, {
      model: FeatureScreens.modelOf("TimelineScreen"),
      routePage: {key: PageRoutes.nextKey(), args: args}
    })
  }
  Component {
    id: gridPage
    TimelineScreen {
      id: gridScreen
      canGoBack: true
      onBack: PageRoutes.pop(gridScreen)
    }
  }

  Text {
    id: title
    x: 16
    height: 56
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    text: "Suggestions"
    font: Theme.titleLarge
    color: Theme.onSurface
  }

  Flickable {
    id: page
    anchors.top: title.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    contentHeight: Math.max(height + 1, column.height + 24)
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Column {
      id: column
      width: page.width
      spacing: 8

      SectionHeader {
        visible: screen.hasYears
        width: parent.width
        title: "On this day"
      }
      ListView {
        objectName: "onThisDayRow"
        visible: screen.hasYears
        width: parent.width
        height: 140 + 36 * Theme.textScale
        orientation: ListView.Horizontal
        spacing: 12
        leftMargin: 16
        rightMargin: 16
        model: screen.model ? screen.model.onThisDay : []
        delegate: Item {
          required property var modelData
          objectName: "onThisDay" + modelData.year
          width: 136
          height: ListView.view.height
          Accessible.role: Accessible.Button
          Accessible.name: modelData.ago + ", " + modelData.subtitle
          MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: screen.openGrid("on this day:" + modelData.year,
                                       {scope: "dateRange", startMs: String(modelData.startMs),
                                        endMs: String(modelData.endMs), title: modelData.title})
          }
          ContainerSource {
            id: yearCover
            width: 136
            height: 136
            tag: "on this day:" + modelData.year
            radius: 12
            CachedThumb {
              width: 136
              height: 136
              radius: 12
              fileId: modelData.coverId
            }
          }
          Column {
            anchors.top: yearCover.bottom
            anchors.topMargin: 4
            width: 136
            Text {
              width: parent.width
              textFormat: Text.PlainText
              text: modelData.ago
              font: Theme.labelLarge
              color: Theme.onSurface
              elide: Text.ElideRight
              maximumLineCount: 2
              wrapMode: Text.Wrap
            }
            Text {
              width: parent.width
              textFormat: Text.PlainText
              text: modelData.subtitle
              font: Theme.bodySmall
              color: Theme.onSurfaceVariant
              elide: Text.ElideRight
              maximumLineCount: 2
              wrapMode: Text.Wrap
            }
          }
        }
      }
      SectionHeader {
        visible: screen.hasYears && screen.hasCards
        width: parent.width
        title: "Not in an album yet"
      }

      Item {
        width: parent.width
        height: screen.hasCards ? cardGrid.height : Math.max(240, page.height - (screen.hasYears ? 220 : 0))
        AppSpinner {
          anchors.centerIn: parent
          visible: !screen.model || screen.model.phase === "loading"
        }
        EmptyState {
          anchors.centerIn: parent
          visible: screen.model && screen.model.phase === "empty"
          iconName: "motion_photos_on"
          title: "No suggestions"
          text: "Trips and days out that are not in an album yet show up here."
        }
        EmptyState {
          anchors.centerIn: parent
          visible: screen.model && screen.model.phase === "failed"
          iconName: "error_outline"
          title: "Could not group the library"
          text: "The local index could not be read."
          action: AppButton {
            objectName: "momentsRetry"
            text: "Try again"
            variant: "outlined"
            onClicked: screen.model.retry()
          }
        }
        Flow {
          id: cardGrid
          visible: screen.hasCards
          x: 16
          width: parent.width - 32
          spacing: 12
          readonly property int columns: Math.max(1, Math.ceil((width + 12) / (360 + 12)))
          readonly property real cardWidth: (width - (columns - 1) * 12) / columns
          Repeater {
            model: screen.hasCards ? screen.model.cards : []
            delegate: Rectangle {
              id: card
              required property var modelData
              objectName: "momentCard" + modelData.key
              width: cardGrid.cardWidth
              height: 170 + 76 + 36 * Theme.textScale
              radius: 12
              color: Theme.surfaceContainerLow
              clip: true
              MouseArea {
                width: parent.width
                height: 170
                cursorShape: Qt.PointingHandCursor
                onClicked: screen.openGrid("moment:" + card.modelData.key,
                                           {scope: "files", ids: card.modelData.ids, title: card.modelData.gridTitle})
              }
              // One picture fills the area, two share it, three put the first large on the left,
              // four make a 2 x 2 grid; each is decoded at the size it is shown.
              Item {
                id: collage
                objectName: "collage" + card.modelData.key
                width: parent.width
                height: 170
                // The card's clip is square: the area and the pictures round the card's top corners
                // themselves.
                Rectangle {
                  anchors.fill: parent
                  visible: card.modelData.collageIds.length === 0
                  radius: card.radius
                  color: Theme.surfaceContainerHigh
                  Rectangle {
                    width: parent.width
                    height: parent.height / 2
                    anchors.bottom: parent.bottom
                    color: parent.color
                  }
                }
                Repeater {
                  model: screen.model ? screen.model.collageTiles(card.modelData.collageIds.length,
                                                                  collage.width, collage.height) : []
                  delegate: CachedThumb {
                    required property var modelData
                    required property int index
                    x: modelData.x
                    y: modelData.y
                    width: modelData.width
                    height: modelData.height
                    fileId: card.modelData.collageIds[index]
                    // Only a picture at a top corner pays for a rounded copy.
                    radius: corners !== 0 ? card.radius : 0
                    corners: (modelData.y < 0.5 && modelData.x < 0.5 ? 1 : 0)
                             | (modelData.y < 0.5 && modelData.x + modelData.width > collage.width - 0.5 ? 2 : 0)
                  }
                }
              }
              TripBadge {
                objectName: "tripBadge" + card.modelData.key
                visible: card.modelData.tripDays > 0
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 8
                days: card.modelData.tripDays
              }
              Column {
                x: 12
                y: 178
                width: parent.width - 24
                Text {
                  width: parent.width
                  textFormat: Text.PlainText
                  text: card.modelData.title
                  font: Theme.titleSmall
                  color: Theme.onSurface
                  elide: Text.ElideRight
                  maximumLineCount: 2
                  wrapMode: Text.Wrap
                }
                Text {
                  width: parent.width
                  textFormat: Text.PlainText
                  text: card.modelData.subtitle
                  font: Theme.bodySmall
                  color: Theme.onSurfaceVariant
                  elide: Text.ElideRight
                  maximumLineCount: 2
                  wrapMode: Text.Wrap
                }
              }
              Row {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                spacing: 8
                AppButton {
                  objectName: "dismiss" + card.modelData.key
                  text: "Dismiss"
                  enabled: !card.modelData.saving
                  onClicked: screen.model.dismiss(card.modelData.key)
                }
                AppButton {
                  objectName: "save" + card.modelData.key
                  variant: "outlined"
                  text: card.modelData.saving ? "" : "Save as album"
                  enabled: !card.modelData.saving
                  onClicked: screen.model.save(card, card.modelData.key)
                }
              }
            }
          }
        }
      }
    }
  }
}
