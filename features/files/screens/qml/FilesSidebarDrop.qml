import QtQuick
import Ombrel.FilesDrop

// The sidebar's Files item as a place for dragged Files rows: a drop moves them to the top level. It never
// opens anything: the item is a place to drop, not a folder to browse into mid-drag.
FilesDropTarget {
  objectName: "filesSidebarDrop"
  property QtObject model: null
  // What the row reads while a drag it takes hovers.
  readonly property string litLabel: "Move to the top level"
  enabled: model !== null
  onDragDropped: (drag) => model.dropped(drag, null)
}
