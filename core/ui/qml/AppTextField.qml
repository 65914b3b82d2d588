import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The theme's one-line text field: outlined, corner radius 8, dense.
TextField {
  id: field
  font: Theme.bodyLarge
  color: Theme.onSurface
  placeholderTextColor: Theme.onSurfaceVariant
  selectionColor: Theme.withOpacity(Theme.primary, Theme.dark ? 0.45 : 0.35)
  selectedTextColor: Theme.onSurface
  leftPadding: 12
  rightPadding: 12
  topPadding: 8
  bottomPadding: 8
  background: Rectangle {
    implicitWidth: 200
    implicitHeight: 40
    radius: 8
    color: "transparent"
    border.width: field.activeFocus ? 2 : 1
    border.color: field.activeFocus ? Theme.primary : Theme.outline
  }
}
