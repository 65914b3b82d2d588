import QtQuick
import Ombrel.Ui

// Making a store the home from its page: `start(storeId)` checks, asks, then runs the move in its
// dialog. `flow` is the make-home flow of the live app.
Item {
  id: root
  property QtObject flow: null

  function start(storeId) { if (flow) flow.begin(storeId) }

  Connections {
    target: root.flow
    function onConfirmAsked(targetId, title, body, confirmLabel, cancelLabel) {
      Dialogs.confirmDialog(root, {title: title, text: body, confirmLabel: confirmLabel, cancel: cancelLabel},
                            (yes) => {
        if (!yes || !root.flow) return
        const model = root.flow.moveDialog(targetId)
        if (model)
          Dialogs.showAppDialog(root, moveComponent, {model: model}, () => model.destroy())
      })
    }
    function onLinksBlocked(title, body) {
      Dialogs.showAppDialog(root, blockerComponent, {title: title, text: body}, null)
    }
  }

  Component { id: moveComponent; HomeMoveDialog {} }
  Component { id: blockerComponent; LinksBlockerDialog {} }
}
