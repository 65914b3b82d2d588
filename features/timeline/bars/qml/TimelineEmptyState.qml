import QtQuick
import Ombrel.Ui
import Ombrel.TimelineBars

// What an empty grid shows, by the kind of its scope ("timeline", "favorites", "trash", ...). The Photos
// timeline first waits for the library to arrive.
Item {
  id: root
  property string scopeKind: "timeline"
  property bool arrived: true
  signal watchedFolders()

  TimelineEmptyText {
    id: texts
    scopeKind: root.scopeKind
    arrived: root.arrived
  }

  FadeIn {
    objectName: "arrivingView"
    anchors.fill: parent
    duration: Theme.motion(180)
    visible: texts.arriving
    Item {
      width: root.width
      height: root.height
      AppSpinner {
        anchors.centerIn: parent
        shown: true
      }
    }
  }

  EmptyState {
    objectName: "emptyState"
    anchors.fill: parent
    visible: !texts.blank && !texts.arriving
    iconName: texts.iconName
    title: texts.title
    text: texts.text
    action: texts.offersWatchedFolders ? watchedButton : null
  }

  AppButton {
    id: watchedButton
    objectName: "watchedFoldersButton"
    visible: texts.offersWatchedFolders
    variant: "outlined"
    text: "Watched folders"
    onClicked: root.watchedFolders()
  }
}
