import QtQuick
import Ombrel.Ui
import Ombrel.Bursts

// The "/burst" route: the comparison over the controller made for this page.
FocusScope {
  id: screen
  objectName: "burstScreen"
  property QtObject model
  property bool canGoBack: false
  property var routePage
  signal back()
  focus: true

  BurstScreenController {
    id: controller
    objectName: "burstController"
    launcher: screen.model
    pageKey: screen.routePage ? screen.routePage.key : ""
  }

  BurstCompare {
    anchors.fill: parent
    focus: true
    ctl: controller
  }
}
