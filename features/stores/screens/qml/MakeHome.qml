import QtQuick
import Ombrel.Ui

// Making a store the home from its page: `start(storeId)` checks, asks, then runs the move in its
// dialog; `goOn(storeId)` goes on with one that stopped part way. `flow` is the make-home flow of the
// live app.
Item {
  id: root
  property QtObject flow: null

  function start(storeId) { if (flow) flow.begin(storeId) }
  // A move that stopped part way goes on without asking again.
  function goOn(storeId) { if (flow) flow.goOn(storeId) }
  function openMove(targetId) {
    if (!root.flow) return
    const model = root.flow.moveDialog(targetId)
    if (model)
      Dialogs.showAppDialog(root, moveComponent, {model: model}, () => model.destroy())
  }

  Connections {
    target: root.flow
    function onConfirmAsked(targetId, title, body, confirmLabel, cancelLabel) {
      Dialogs.confirmDialog(root, {title: title, text: body, confirmLabel: confirmLabel, cancel: cancelLabel},
                            (yes) => { if (yes) root.openMove(targetId) })
    }
    function onMoveReady(targetId) { root.openMove(targetId) }
    function onLinksBlocked(title, body) {
      Dialogs.showAppDialog(root, blockerComponent, {title: title, text: body}, null)
    }
  }

  Component { id: moveComponent; HomeMoveDialog {} }
  Component { id: blockerComponent; LinksBlockerDialog {} }
}
