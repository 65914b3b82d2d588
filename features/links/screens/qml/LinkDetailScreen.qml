import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The page at "/settings/links/:id": one link's facts, the ways to send it, its switches, whether it
// works as a browser sees it, its last sync and its withdrawal. The state lives in the model.
Rectangle {
  id: screen
  property QtObject model: null
  property var routePage: null
  property bool canGoBack: false
  signal back()
  objectName: "linkDetailScreen"
  color: Theme.surface
  focus: true

  // The links are watched while a page shows them.
  property QtObject watchedOn: null
  function watchModel() {
    if (watchedOn === model) return
    if (watchedOn) watchedOn.watch(false)
    watchedOn = model
    if (model) model.watch(true)
  }
  Component.onDestruction: if (watchedOn) watchedOn.watch(false)

  readonly property string linkId: routePage && routePage.args && routePage.args.id ? routePage.args.id : ""
  readonly property QtObject m: model
  function attach() {
    if (m && linkId !== "") m.linkId = linkId
  }
  onModelChanged: { watchModel(); attach() }
  onLinkIdChanged: attach()
  Component.onCompleted: { watchModel(); attach() }

  Connections {
    target: screen.m
    function onCloseWanted() { screen.back() }
  }

  Item {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    RowLayout {
      anchors.fill: parent
      spacing: 0
      ToolButton {
        visible: screen.canGoBack
        Layout.leftMargin: 8
        implicitWidth: 40
        implicitHeight: 40
        display: AbstractButton.IconOnly
        Accessible.name: "Back"
        onClicked: screen.back()
        contentItem: Icon { name: "arrow_back"; size: 22 }
        background: ToolBackground { radius: 20 }
      }
      OneLineText {
        Layout.leftMargin: screen.canGoBack ? 8 : frame.side + (Theme.compact ? 24 : 16)
        Layout.fillWidth: true
        text: screen.m ? screen.m.title : "Link"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  EmptyState {
    objectName: "linkGonePanel"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.m !== null && screen.m.gone
    iconName: "link_off"
    title: "This link is gone"
    text: "It was withdrawn or it expired."
  }

  PageFrame {
    id: frame
    objectName: "linkDetailFrame"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.m !== null && !screen.m.loading && !screen.m.gone

    AppRow {
      objectName: "titleRow"
      Layout.fillWidth: true
      iconName: "title"
      title: "Title"
      subtitle: screen.m ? screen.m.title : ""
      subtitleLines: 3
      tap: () => screen.m.changeTitle()
    }
    AppRow {
      objectName: "scopeRow"
      Layout.fillWidth: true
      iconName: "photo_library"
      title: screen.m ? screen.m.scopeText : ""
      subtitle: screen.m ? screen.m.factsText : ""
    }
    Text {
      Layout.fillWidth: true
      Layout.leftMargin: Theme.compact ? 62 : 54
      Layout.rightMargin: 16
      visible: text !== ""
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: screen.m ? screen.m.skippedText : ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
    }

    SectionHeader { Layout.fillWidth: true; title: "Send it" }
    AppRow {
      objectName: "openRow"
      Layout.fillWidth: true
      iconName: "open_in_new"
      title: "Open link"
      tap: () => screen.m.openLink()
    }
    AppRow {
      objectName: "copyRow"
      Layout.fillWidth: true
      iconName: "content_copy"
      title: "Copy link"
      tap: () => screen.m.copyLink()
    }
    AppRow {
      objectName: "shareRow"
      Layout.fillWidth: true
      iconName: "share"
      title: "Share"
      tap: () => screen.m.shareLink()
    }
    AppRow {
      objectName: "qrRow"
      Layout.fillWidth: true
      iconName: "qr_code"
      title: "Show QR code"
      tap: () => screen.m.showQr()
    }

    SectionHeader { Layout.fillWidth: true; title: "Change it" }
    AppRow {
      objectName: "originalsRow"
      Layout.fillWidth: true
      iconName: "hd"
      title: "Include originals"
      subtitle: screen.m ? screen.m.originalsNote : ""
      switchValue: screen.m !== null && screen.m.originalsShown
      switchAction: screen.m && !screen.m.busy ? ((on) => screen.m.switchOriginals(on)) : null
    }
    AppRow {
      objectName: "passwordRow"
      Layout.fillWidth: true
      iconName: "password"
      title: screen.m && screen.m.hasPassword ? "Change password" : "Add password"
      subtitle: "Makes a new link, the current one stops working"
      subtitleLines: 2
      tap: () => screen.m.changePassword()
    }
    AppRow {
      objectName: "removePasswordRow"
      Layout.fillWidth: true
      visible: screen.m !== null && screen.m.hasPassword
      iconName: "lock_open"
      title: "Remove password"
      subtitle: "Makes a new link, the current one stops working"
      subtitleLines: 2
      tap: () => screen.m.removePassword()
    }
    AppRow {
      objectName: "expiryRow"
      Layout.fillWidth: true
      iconName: "event"
      title: "Expires"
      value: screen.m ? screen.m.expiryText : ""
      tap: () => screen.m.changeExpiry()
    }
    AppRow {
      objectName: "detailsRow"
      Layout.fillWidth: true
      iconName: "info"
      title: "Show details"
      subtitle: screen.m ? screen.m.detailsNote : ""
      subtitleLines: 3
      switchValue: screen.m !== null && screen.m.detailsShown
      switchAction: screen.m && !screen.m.busy ? ((on) => screen.m.switchDetails(on)) : null
    }
    Reveal {
      Layout.fillWidth: true
      shown: screen.m !== null && screen.m.detailsShown
      AppRow {
        objectName: "placeRow"
        width: parent ? parent.width : 0
        iconName: "place"
        title: "Include the place"
        subtitle: screen.m ? screen.m.placeNote : ""
        subtitleLines: 2
        switchValue: screen.m !== null && screen.m.placeShown
        switchAction: screen.m && screen.m.placeEnabled ? ((on) => screen.m.switchPlace(on)) : null
      }
    }
    AppRow {
      objectName: "addRow"
      Layout.fillWidth: true
      iconName: "add_photo_alternate"
      title: "Friends can add photos"
      subtitle: screen.m ? screen.m.addNote : ""
      subtitleLines: 3
      switchValue: screen.m !== null && screen.m.addShown
      switchAction: screen.m && screen.m.addEnabled ? ((on) => screen.m.switchAdd(on)) : null
    }
    AppButton {
      objectName: "testBucketButton"
      Layout.leftMargin: Theme.compact ? 62 : 54
      visible: screen.m !== null && screen.m.testBucketShown
      variant: "outlined"
      text: "Test this bucket"
      onClicked: screen.m.testBucket()
    }
    Reveal {
      Layout.fillWidth: true
      shown: screen.m !== null && screen.m.addShown
      AppRow {
        objectName: "autoRow"
        width: parent ? parent.width : 0
        iconName: "bolt"
        title: "Add without asking"
        subtitle: screen.m ? screen.m.autoNote : ""
        subtitleLines: 3
        switchValue: screen.m !== null && screen.m.autoValue
        switchAction: screen.m && screen.m.autoEnabled ? ((on) => screen.m.switchAuto(on)) : null
      }
    }
    AppRow {
      objectName: "unreviewedRow"
      Layout.fillWidth: true
      visible: screen.m !== null && screen.m.unreviewedText !== ""
      iconName: "fiber_new"
      title: screen.m ? screen.m.unreviewedText : ""
      subtitle: "Keep them or remove them again"
      chevron: true
      tap: () => screen.m.reviewUnreviewed()
    }
    AppRow {
      objectName: "contribRow"
      Layout.fillWidth: true
      visible: screen.m !== null && screen.m.contribText !== ""
      iconName: "inbox"
      title: screen.m ? screen.m.contribText : ""
      subtitle: screen.m ? screen.m.contribNote : ""
      chevron: true
      tap: () => screen.m.review()
    }

    SectionHeader { Layout.fillWidth: true; title: "Is it working" }
    AppRow {
      objectName: "checkRow"
      Layout.fillWidth: true
      iconName: "fact_check"
      title: "Check it works"
      subtitle: "Asks for it what a browser would. Changes nothing."
      subtitleLines: 2
      enabled: screen.m !== null && !screen.m.checking
      tap: () => screen.m.runCheck()
      trailingItem: AppSpinner {
        implicitWidth: 18
        implicitHeight: 18
        // Keeps its place; seen only while the check runs, after the spinner's own delay.
        opacity: screen.m !== null && screen.m.checking ? 1 : 0
      }
    }
    FadeSwitcher {
      Layout.fillWidth: true
      Layout.leftMargin: Theme.compact ? 62 : 54
      Layout.rightMargin: 16
      duration: Theme.motion(180)
      key: !screen.m ? "none" : screen.m.checkError !== "" ? "error" : screen.m.checkLines.length > 0 ? "lines" : "none"
      component: Component {
        ColumnLayout {
          width: parent ? parent.width : 0
          spacing: 4
          TextEdit {
            Layout.fillWidth: true
            visible: screen.m !== null && screen.m.checkError !== ""
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            text: screen.m ? screen.m.checkError : ""
            font: Theme.bodyMedium
            color: Theme.error
          }
          Repeater {
            model: screen.m ? screen.m.checkLines : []
            delegate: RowLayout {
              required property var modelData
              Layout.fillWidth: true
              spacing: 8
              Icon {
                Layout.alignment: Qt.AlignTop
                visible: modelData.mark !== ""
                name: modelData.mark === "tick" ? "check" : modelData.mark === "cross" ? "close" : "remove"
                size: 18
                color: modelData.mark === "cross" ? Theme.error : Theme.onSurfaceVariant
              }
              TextEdit {
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: modelData.text
                font: modelData.tone === "error" ? Theme.titleSmall : Theme.bodyMedium
                color: modelData.tone === "error" ? Theme.error : Theme.onSurfaceVariant
              }
            }
          }
          AppButton {
            visible: screen.m !== null && screen.m.checkOffersPolicy
            variant: "outlined"
            text: "Show the policy"
            onClicked: screen.m.showPolicy()
          }
        }
      }
    }
    AppRow {
      objectName: "syncRow"
      Layout.fillWidth: true
      iconName: "sync"
      title: "Sync now"
      subtitle: screen.m ? screen.m.syncText : ""
      enabled: screen.m !== null && !screen.m.busy
      tap: () => screen.m.syncNow()
    }
    Text {
      Layout.fillWidth: true
      Layout.leftMargin: Theme.compact ? 62 : 54
      Layout.rightMargin: 16
      visible: text !== ""
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: screen.m ? screen.m.lastTryText : ""
      font: Theme.bodySmall
      color: Theme.error
    }
    Item { Layout.preferredHeight: 16 }
    AppRow {
      objectName: "withdrawRow"
      Layout.fillWidth: true
      iconName: "link_off"
      iconColor: Theme.error
      title: "Withdraw"
      destructive: true
      tap: () => screen.m.withdraw()
    }
  }
}
