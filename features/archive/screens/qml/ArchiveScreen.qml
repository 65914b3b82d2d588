import QtQuick
import Ombrel.Ui

// The archived files in the photo grid: out of the timeline, still in albums and search.
FocusScope {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "archiveScreen"
  focus: true

  Loader {
    anchors.fill: parent
    focus: true
    readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("TimelineScreen") : ""
    Component.onCompleted: if (url !== "") setSource(url, {
        model: FeatureScreens.modelOf("TimelineScreen"),
        routePage: {screen: "TimelineScreen", args: {scope: "archived"}, title: "Archive"}
    })
    onLoaded: {
      item.canGoBack = Qt.binding(() => screen.canGoBack)
      item.back.connect(() => screen.back())
    }
  }
}
