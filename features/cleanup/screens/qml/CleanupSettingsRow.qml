import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// The settings row that leads to Clean up, with a dot while originals of removed files are still here.
AppRow {
  id: row
  objectName: "cleanupSettingsRow"
  property QtObject model: null
  Layout.fillWidth: true
  iconName: "cleaning_services"
  title: "Clean up"
  chevron: true
  subtitle: model ? model.rowSubtitle : ""
  dot: subtitle !== ""
  tap: () => { if (AppRoot.shell) AppRoot.shell.push("/settings/cleanup") }
}
