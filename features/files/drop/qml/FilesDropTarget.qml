import QtQuick
import Ombrel.FilesDrop

// A place Files rows can be dropped on. `folderId` is the folder a drop goes into (null: the top level);
// with `opens`, a drag that hovers for a while opens that folder. Children draw the target and read `lit`.
DropArea {
  id: target
  property var folderId: null
  property bool opens: false
  readonly property bool lit: state.lit
  signal dragDropped(QtObject drag)
  signal openRequested()

  keys: ["ombrel/files-rows"]
  onEntered: (drag) => { drag.accepted = state.enter(drag.source) }
  onExited: state.leave()
  onDropped: (drop) => {
    state.drop(drop.source)
    drop.accept()
  }
  // A target that is no longer shown opens nothing.
  onVisibleChanged: if (!visible) state.leave()

  FilesDropTargetState {
    id: state
    folderId: target.folderId
    opens: target.opens
    onOpenRequested: target.openRequested()
    onDropped: (drag) => target.dragDropped(drag)
  }
}
