pragma Singleton
import QtQuick

// The ways screens open dialogs and sheets. Each takes an item of the window the dialog covers and
// calls `onResult` with what the dialog was closed with (undefined when dismissed; false for confirm).
QtObject {
  function showAppDialog(item, component, properties, onResult) {
    const dialog = component.createObject(item, properties || {})
    dialog.finished.connect((value) => {
      if (onResult) onResult(value)
      dispose(dialog)
    })
    dialog.open()
    return dialog
  }

  // Closed popups go once their exit motion is over; a window closing takes them with it first.
  function dispose(popup) {
    if (popup && typeof popup.destroy === "function") popup.destroy(1000)
  }

  function confirmDialog(item, options, onAnswer) {
    return showAppDialog(item, confirmComponent, {
      title: options.title,
      text: options.text,
      confirmLabel: options.confirmLabel,
      cancelLabel: options.cancel || "Cancel",
      destructive: options.destructive === true
    }, (value) => { if (onAnswer) onAnswer(value === true) })
  }

  // Asks for the passphrase: `onAnswer` gets the text, or undefined when the prompt was cancelled.
  function passphraseDialog(item, options, onAnswer) {
    return showAppDialog(item, passphraseComponent, {
      dialogTitle: options.title,
      message: options.text || "",
      confirmLabel: options.confirmLabel,
      fieldName: options.fieldName || "passphraseField"
    }, (value) => { if (onAnswer) onAnswer(typeof value === "string" ? value : undefined) })
  }

  function showAppNotesDialog(item, title, choices, notes, onResult) {
    return showAppDialog(item, choiceComponent, {title: title, choices: choices, notes: notes || []}, onResult)
  }

  function showAppSheet(item, component, properties, onResult) {
    return showAppDialog(item, component, properties, onResult)
  }

  function showShortcutHelp(item) {
    return showAppDialog(item, helpComponent, {}, null)
  }

  // A list choice: on this compact theme, a menu at the control's top-right corner.
  function showChoiceSheet(anchor, values, current, labelOf, note, onResult) {
    const menu = choiceMenuComponent.createObject(anchor, {values: values, current: current, labelOf: labelOf, note: note || ""})
    menu.chosen.connect((value) => { if (onResult) onResult(value) })
    menu.closed.connect(() => dispose(menu))
    menu.openAt(anchor)
    return menu
  }

  // A list choice as a sheet under its title, for labels longer than a menu holds.
  function showChoiceListSheet(item, title, values, current, labelOf, note, onResult) {
    return showAppSheet(item, choiceListSheetComponent,
                        {title: title, values: values, current: current, labelOf: labelOf, note: note || ""},
                        onResult)
  }

  // Made on first use: the module's own types cannot be named from its singleton.
  readonly property Component confirmComponent: Qt.createComponent(Qt.resolvedUrl("ConfirmDialog.qml"))
  readonly property Component passphraseComponent: Qt.createComponent(Qt.resolvedUrl("PassphraseDialog.qml"))
  readonly property Component choiceComponent: Qt.createComponent(Qt.resolvedUrl("ChoiceDialog.qml"))
  readonly property Component helpComponent: Qt.createComponent(Qt.resolvedUrl("ShortcutHelpDialog.qml"))
  readonly property Component choiceMenuComponent: Qt.createComponent(Qt.resolvedUrl("ChoiceMenu.qml"))
  readonly property Component choiceListSheetComponent: Qt.createComponent(Qt.resolvedUrl("ChoiceListSheet.qml"))
}
