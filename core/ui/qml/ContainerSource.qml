import QtQuick
import Ombrel.Ui

// A tile a page can grow out of: registered under the tag of the page it opens (the page's decoded
// path, such as "/album/" and the album's id). Open the page with `PageMotion.arm(tag)` just before the
// push.
Item {
  id: source
  property string tag: ""
  property real radius: 12
  default property alias content: holder.data
  implicitWidth: holder.childrenRect.width
  implicitHeight: holder.childrenRect.height

  onTagChanged: PageMotion.registerSource(tag, source)
  Component.onCompleted: PageMotion.registerSource(tag, source)
  Component.onDestruction: PageMotion.unregisterSource(source)

  Item {
    id: holder
    anchors.fill: parent
  }
}
