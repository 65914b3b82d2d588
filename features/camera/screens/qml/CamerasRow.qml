import QtQuick
import Ombrel.Ui

// The settings page's way to the Cameras page.
AppRow {
  id: row
  property QtObject model: null
  objectName: "camerasRow"
  iconName: "photo_camera"
  title: "Cameras"
  chevron: true
  tap: () => { if (row.model) row.model.open("/settings/cameras") }
}
