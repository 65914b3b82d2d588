import QtQuick
import Ombrel.Ui
import Ombrel.Timeline

// A cluster's photos as a grid page of their own. A file of its own, made only when a tap opens one: the
// map's first frame does not wait for the timeline's screen and everything it imports to compile.
TimelineScreen {
  id: gridScreen
  canGoBack: true
  onBack: PageRoutes.pop(gridScreen)
}
