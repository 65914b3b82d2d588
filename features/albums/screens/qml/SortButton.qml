import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The albums' order: by name, by newest photo, by number of items; a check at the current one. The menu
// is made on the first opening: every opening of the screen shows the button, few open it.
LazyMenuButton {
  id: button
  property QtObject model
  iconName: "sort"
  tooltip: "Sort"
  enabled: model ? model.tileRows.count >= 2 : false
  onSelected: (value) => model.setSort(value)
  menuComponent: Component {
    AppMenu {
      AppMenuItem { value: 0; height: 48; iconName: button.model && button.model.sort === 0 ? "check" : ""; label: button.model ? button.model.sortLabels[0] : "" }
      AppMenuItem { value: 1; height: 48; iconName: button.model && button.model.sort === 1 ? "check" : ""; label: button.model ? button.model.sortLabels[1] : "" }
      AppMenuItem { value: 2; height: 48; iconName: button.model && button.model.sort === 2 ? "check" : ""; label: button.model ? button.model.sortLabels[2] : "" }
    }
  }
}
