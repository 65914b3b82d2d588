import QtQuick
import Ombrel.Albums

// Marks its area as a drop spot of one album for files dragged in from a file manager; `hovering` while
// such files are over this very spot.
Item {
  id: spot
  property string albumId: ""
  property string albumTitle: ""
  readonly property int token: AlbumDropHover.newToken()
  readonly property bool hovering: token !== 0 && AlbumDropHover.item === token
  Component.onCompleted: AlbumDropHover.addSpot(token, albumId, albumTitle, spot)
  onAlbumIdChanged: AlbumDropHover.addSpot(token, albumId, albumTitle, spot)
  onAlbumTitleChanged: AlbumDropHover.addSpot(token, albumId, albumTitle, spot)
  Component.onDestruction: AlbumDropHover.removeSpot(token)
}
