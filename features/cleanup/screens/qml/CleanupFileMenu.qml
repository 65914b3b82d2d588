import QtQuick
import Ombrel.Ui

// The menu of a file row: where the check found it (when asked for), the file manager, its app, its path.
AppMenu {
  id: menu
  objectName: "cleanupFileMenu"
  // Anything with fileAction(action, path).
  property QtObject actions: null
  property string path: ""
  property bool withWhere: false
  signal where(string path)
  onChosen: (value) => {
    if (value === "where") menu.where(menu.path)
    else if (menu.actions) menu.actions.fileAction(value, menu.path)
  }

  function openAt(item, x, y, filePath) {
    path = filePath
    popup(item, x, y)
  }

  AppMenuItem { value: "where"; visible: menu.withWhere; height: menu.withWhere ? 48 : 0; label: "Where is it"; iconName: "manage_search" }
  AppMenuItem { value: "finder"; height: 48; label: "Show in folder"; iconName: "folder_open" }
  AppMenuItem { value: "open"; height: 48; label: "Open"; iconName: "open_in_new" }
  AppMenuItem { value: "copy"; height: 48; label: "Copy path"; iconName: "content_copy" }
}
