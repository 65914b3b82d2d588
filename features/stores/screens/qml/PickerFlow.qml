import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// "What lives in" a store: the picker filling the step, Save and Cancel.
FlowFrame {
  id: pickerFlow
  property QtObject flow: null
  stepKey: "pick"
  primaryLabel: flow ? flow.saveLabel : "Save"
  primaryEnabled: flow ? flow.canSave : false
  secondaryLabel: "Cancel"
  secondaryCancels: true
  onPrimaryPressed: if (flow) flow.save()
  onSecondaryPressed: close()

  Connections {
    target: pickerFlow.flow
    function onClosed() { pickerFlow.close() }
  }

  stepDelegate: Component {
    FlowStep {
      title: pickerFlow.flow ? pickerFlow.flow.title : ""
      subtitle: pickerFlow.flow ? pickerFlow.flow.subtitle : ""
      scrolls: false
      PlacementPicker {
        Layout.fillWidth: true
        Layout.fillHeight: true
        model: pickerFlow.flow ? pickerFlow.flow.picker : null
      }
      FlowStatus {
        Layout.fillWidth: true
        kind: "error"
        text: pickerFlow.flow ? pickerFlow.flow.errorText : ""
      }
    }
  }
}
