import QtQuick
import Ombrel.Ui

// A 20 px picture glyph (frame, sun, hill) at 60 % opacity; `broken` strikes it through.
Item {
  id: glyph
  property bool broken: false
  property color ink: Theme.onSurfaceVariant
  width: 20
  height: 20
  opacity: 0.6

  Rectangle {
    x: 1
    y: 3
    width: 18
    height: 14
    radius: 2
    color: "transparent"
    border.color: glyph.ink
    border.width: 1.5
  }
  Rectangle {
    x: 5
    y: 6
    width: 4
    height: 4
    radius: 2
    color: glyph.ink
  }
  Rectangle {
    x: 4
    y: 12
    width: 12
    height: 2
    color: glyph.ink
  }
  Rectangle {
    visible: glyph.broken
    anchors.centerIn: parent
    width: 26
    height: 1.5
    rotation: -45
    color: glyph.ink
  }
}
