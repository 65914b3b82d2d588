import QtQuick

// Shows its content unchanged; while it exists it holds one claim of the app lock (`lock`: the app
// lock's view object), for views that must stay out of app-switcher snapshots. Keys reach the content as
// they would without it.
FocusScope {
  id: root
  property QtObject lock: null
  default property alias content: holder.data
  implicitWidth: holder.childrenRect.width
  implicitHeight: holder.childrenRect.height
  property int claim: -1

  FocusScope {
    id: holder
    anchors.fill: parent
    focus: true
  }

  Component.onCompleted: if (lock) claim = lock.holdOpen()
  Component.onDestruction: if (lock && claim >= 0) lock.release(claim)
}
