pragma Singleton
import QtQuick
import Ombrel.Ui

// The ways the store pages open the step-by-step store dialogs. Each takes an item of the window the
// dialog covers; `onResult` gets what the flow closed with (undefined when it was dismissed).
QtObject {
  readonly property QtObject model: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("StoreFlows") : null

  // A dialog 520 wide on a window of at least 700, else the whole window; `component` is the flow's
  // content, made with `properties` and a `host` that closes it with `host.finish(value)`.
  function showStoreFlow(item, component, properties, onResult) {
    const host = hostComponent.createObject(item, {content: component, contentProperties: properties || {}})
    host.finished.connect((value) => {
      if (onResult) onResult(value)
      host.destroy(1000)
    })
    host.open()
    return host
  }

  // "What lives in" the store: the albums and folders it keeps. Nothing opens while the library is locked.
  function showPlacementPicker(item, storeId, onResult) {
    const flow = model ? model.pickerFlow(storeId) : null
    if (!flow) return null
    return showStoreFlow(item, pickerComponent, {flow: flow}, onResult)
  }

  // Adding a store: its kind, offer, connection, name, what it holds and what goes there. Ctrl+N on the
  // storage page opens it too.
  function showAddStore(item, onResult) {
    const flow = model ? model.storeFlow("") : null
    if (!flow) return null
    return showStoreFlow(item, storeFlowComponent, {flow: flow}, onResult)
  }

  // Changing where a store points: the connection step alone.
  function showChangeStore(item, storeId, onResult) {
    const flow = model ? model.storeFlow(storeId) : null
    if (!flow) return null
    return showStoreFlow(item, storeFlowComponent, {flow: flow}, onResult)
  }

  // "Sign in to <store> again", as an app dialog that a click beside it does not close.
  function showSignInAgain(item, storeId, onResult) {
    const again = model ? model.signInAgain(storeId) : null
    if (!again) return null
    return showSignInAgainWith(item, again, onResult)
  }

  function showSignInAgainWith(item, again, onResult) {
    return Dialogs.showAppDialog(item, signInAgainComponent, {model: again}, onResult)
  }

  readonly property Component storeFlowComponent: Component { StoreFlow {} }
  readonly property Component signInAgainComponent: Component { SignInAgainDialog {} }
  readonly property Component hostComponent: Component { StoreFlowHost {} }
  readonly property Component pickerComponent: Component { PickerFlow {} }
}
