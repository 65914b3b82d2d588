import QtQuick
import Ombrel.Ui

// The shell's branches, all kept built; one shows. Switching fades the old branch out over the first
// third, then fades the new one in while it grows from 96 %. Only the shown branch takes input and focus.
FocusScope {
  id: branches
  property int index: 0
  property int previous: -1
  property real t: 1
  property int count: 0
  // Builds branch i's content; it gets `branchIndex`.
  property Component branchComponent
  readonly property var frame: PageMotion.branch(t)
  property int shownIndex: -1

  onIndexChanged: switchTo(index)

  // The content of the branch that shows.
  property Item currentContent: null
  Component.onCompleted: shownIndex = index

  function switchTo(next) {
    if (next === shownIndex) return
    previous = shownIndex
    shownIndex = next
    fade.stop()
    t = 0
    fade.duration = Theme.motion(250)
    fade.start()
    Qt.callLater(() => {
      if (!repeater) return  // the view went away first
      const scope = repeater.itemAt(next)
      if (scope) scope.forceActiveFocus()
    })
  }

  NumberAnimation {
    id: fade
    target: branches
    property: "t"
    from: 0
    to: 1
    onFinished: branches.previous = -1
  }

  Repeater {
    id: repeater
    model: branches.count
    delegate: FocusScope {
      id: scope
      required property int index
      readonly property bool active: index === branches.shownIndex
      readonly property bool leaving: index === branches.previous
      readonly property Item content: branchLoader.item
      onContentChanged: if (active) branches.currentContent = content
      onActiveChanged: if (active) branches.currentContent = content
      objectName: "branch " + index
      width: branches.width
      height: branches.height
      visible: active || leaving
      enabled: active
      focus: active
      activeFocusOnTab: false
      opacity: active ? branches.frame.fadeIn : leaving ? branches.frame.fadeOut : 1
      scale: active ? branches.frame.scaleIn : 1
      z: active ? 1 : 0

      // Tab and Shift+Tab go round inside the branch.
      function inside(item) {
        for (let at = item; at; at = at.parent) if (at === scope) return true
        return false
      }
      function step(forward) {
        let item = Window.activeFocusItem
        for (let i = 0; item && i < 1000; ++i) {
          item = item.nextItemInFocusChain(forward)
          if (item && inside(item) && item !== Window.activeFocusItem) return item
          if (item === Window.activeFocusItem) return null
        }
        return null
      }
      Keys.onTabPressed: (event) => {
        const next = step(true)
        if (next) next.forceActiveFocus(Qt.TabFocusReason)
        event.accepted = next !== null
      }
      Keys.onBacktabPressed: (event) => {
        const next = step(false)
        if (next) next.forceActiveFocus(Qt.BacktabFocusReason)
        event.accepted = next !== null
      }

      Loader {
        id: branchLoader
        anchors.fill: parent
        focus: true
        sourceComponent: branches.branchComponent
        onLoaded: item.branchIndex = scope.index
      }
    }
  }
}
