import QtQuick
import Ombrel.Ui

// The settings page's way to the Cameras page.
AppRow {
  id: row
  property QtObject model: null
  objectName: "camerasRow"
  // Only once a camera is set up: the first one is added from Extras.
  readonly property bool present: row.model !== null && row.model.loaded && row.model.rows.length > 0
  visible: present
  iconName: "photo_camera"
  title: "Cameras"
  chevron: true
  tap: () => { if (row.model) row.model.open("/settings/cameras") }
}
