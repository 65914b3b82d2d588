import QtQuick
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Library
import Ombrel.Map
import Ombrel.People

// The tiles above the top-level albums: People, Suggestions, Map and Calendar as large cover tiles, then
// the small tiles of the library's other places. Each opens its route.
Item {
  id: header
  property QtObject model
  readonly property var layout: model ? model.headerLayout(width - 12 + 32, Theme.textScale) : ({})
  // From the layout, not from the rows' own layout, which comes a polish later.
  implicitHeight: layout.height || 0

  Column {
    id: column
    x: 6
    y: 8
    width: parent.width - 12
    spacing: 12
    Flow {
      width: parent.width
      spacing: 12
      Repeater {
        model: header.model ? header.model.coverTileRows : null
        Rectangle {
          id: coverTile
          required property var tile
          objectName: "coverTile-" + tile.label
          width: header.layout.coverWidth || 0
          height: header.layout.coverHeight || 0
          radius: 12
          color: Theme.surfaceContainerHigh
          clip: true
          readonly property bool hasCover: tile.hasCover === true
          // The map is a picture of its own, without the shade.
          readonly property bool shaded: hasCover && tile.route !== "/map"
          Icon {
            anchors.centerIn: parent
            name: tile.icon
            size: 32
            opacity: parent.hasCover ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: Theme.fadeMs } }
          }
          // The picture, the faces and the map are made only in the tiles that show them: People and Map
          // never have a picture, an empty library none at all.
          Loader {
            anchors.fill: parent
            active: coverTile.tile.cover !== ""
            sourceComponent: Component { CachedThumb { fileId: coverTile.tile.cover; radius: 12 } }
          }
          Loader {
            anchors.fill: parent
            active: coverTile.tile.route === "/people"
            sourceComponent: Component {
              Grid {
                objectName: "peopleCover"
                columns: 2
                Repeater {
                  model: coverTile.tile.faces
                  Item {
                    required property string modelData
                    required property int index
                    width: header.layout.coverWidth / 2 || 0
                    height: header.layout.coverHeight / 2 || 0
                    FaceAvatarSource { id: face; faceId: modelData }
                    FaceCropSquare {
                      anchors.fill: parent
                      source: face
                      cell: index
                      radius: 12
                      opacity: face.state === FaceAvatarSource.Picture ? 1 : 0
                      Behavior on opacity { enabled: !face.immediate; NumberAnimation { duration: Theme.fadeMs } }
                    }
                  }
                }
              }
            }
          }
          Loader {
            anchors.fill: parent
            active: coverTile.tile.route === "/map"
            sourceComponent: Component {
              MapCoverPainter {
                objectName: "mapCover"
                opacity: coverTile.hasCover ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: Theme.fadeMs } }
                source: header.model ? header.model.mapCover : null
                radius: 12
              }
            }
          }
          Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.height / 2
            // Rounded like the tile, so the shade does not square off its lower corners.
            radius: 12
            opacity: parent.shaded ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: Theme.fadeMs } }
            gradient: Gradient {
              GradientStop { position: 0; color: "transparent" }
              GradientStop { position: 1; color: Theme.withOpacity("black", 0.55) }
            }
          }
          Text {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.bottomMargin: 8
            textFormat: Text.PlainText
            text: tile.label
            font: Theme.titleSmall
            color: parent.shaded ? "white" : Theme.onSurface
            Behavior on color { ColorAnimation { duration: Theme.fadeMs } }
            elide: Text.ElideRight
          }
          MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: header.model.openRoute(tile.route) }
        }
      }
    }
    Flow {
      width: parent.width
      spacing: 12
      Repeater {
        model: header.model ? header.model.smallTileRows : null
        Rectangle {
          id: smallTile
          required property var tile
          objectName: "smallTile-" + tile.label
          width: header.layout.smallWidth || 0
          height: header.layout.smallHeight || 72
          radius: 12
          color: Theme.surfaceContainerHigh
          Column {
            anchors.centerIn: parent
            width: parent.width - 16
            spacing: 8
            Item {
              anchors.horizontalCenter: parent.horizontalCenter
              width: 24
              height: 24
              Icon { anchors.fill: parent; name: tile.icon; size: 24 }
              // Only the tile with a count makes its badge.
              Loader {
                x: 14
                y: -6
                active: smallTile.tile.badge !== ""
                sourceComponent: Component {
                  Rectangle {
                    height: 18
                    width: Math.max(18, badgeText.implicitWidth + 10)
                    radius: 9
                    color: Theme.error
                    Text {
                      id: badgeText
                      anchors.centerIn: parent
                      textFormat: Text.PlainText
                      text: smallTile.tile.badge
                      font: Theme.labelSmall
                      color: Theme.onError
                    }
                  }
                }
              }
            }
            Text {
              width: parent.width
              horizontalAlignment: Text.AlignHCenter
              textFormat: Text.PlainText
              text: tile.label
              font: Theme.labelMedium
              color: Theme.onSurface
              elide: Text.ElideRight
            }
          }
          MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: header.model.openRoute(tile.route) }
        }
      }
    }
  }
}
