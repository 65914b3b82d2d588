import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Stores

// One store's page: what it is, holds and costs, what moves, its last check, and its actions.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  property var routePage: null
  signal back()
  readonly property string storeId: routePage && routePage.args && routePage.args.id ? routePage.args.id : ""
  readonly property var p: model ? model.page : ({})
  readonly property bool shown: model !== null && model.state === "shown"
  objectName: "storeDetailScreen"
  color: Theme.surface
  focus: true
  onStoreIdChanged: if (model && storeId !== "") model.follow(storeId)
  Component.onCompleted: if (model && storeId !== "") model.follow(storeId)

  // Asks before the home moves and opens the move's dialog: the flow only emits its questions.
  MakeHome {
    id: makeHome
    flow: FeatureScreens.modelOf("MakeHome")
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
        Layout.leftMargin: screen.canGoBack ? 8 : frame.side + 16
        Layout.fillWidth: true
        text: screen.shown ? (screen.p.name || "") : ""
        font: Theme.titleLarge
        color: Theme.onSurface
      }
      AppMenuButton {
        objectName: "storeMenuButton"
        visible: screen.shown && screen.p.menuShown === true
        Layout.rightMargin: 8
        implicitWidth: 40
        implicitHeight: 40
        tooltip: "More for " + (screen.p.name || "")
        onSelected: (value) => {
          if (value === "signInAgain") StoreFlows.showSignInAgain(screen, screen.model.storeId, null)
          else if (value === "removeLeaving") screen.model.removeLeaving(screen)
        }
        AppMenuItem {
          objectName: "signInAgainEntry"
          value: "signInAgain"; iconName: "login"; label: "Sign in again"
          visible: screen.p.signInAgain === true
          height: visible ? implicitHeight : 0
        }
        AppMenuItem {
          objectName: "removeLeavingEntry"
          value: "removeLeaving"; iconName: "cleaning_services"; label: "Remove what is leaving now"
          visible: screen.p.removeLeaving === true
          height: visible ? implicitHeight : 0
        }
      }
    }
  }

  EmptyState {
    objectName: "storeGone"
    anchors.centerIn: parent
    visible: screen.model !== null && screen.model.state === "gone"
    iconName: "cloud_off"
    title: "This store is no longer in the library"
  }

  PageFrame {
    id: frame
    visible: screen.shown
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom

    Rectangle {
      objectName: "refusedCard"
      visible: screen.p.refused === true
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      Layout.bottomMargin: 12
      implicitHeight: refusedColumn.implicitHeight + 32
      radius: 16
      color: Theme.errorContainer
      ColumnLayout {
        id: refusedColumn
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        Text {
          textFormat: Text.PlainText
          Layout.fillWidth: true
          text: screen.p.refusedTitle || ""
          font: Theme.titleMedium
          color: Theme.onErrorContainer
          wrapMode: Text.Wrap
        }
        Text {
          textFormat: Text.PlainText
          Layout.fillWidth: true
          text: screen.p.refusedText || ""
          font: Theme.bodyMedium
          color: Theme.onErrorContainer
          wrapMode: Text.Wrap
        }
        AppButton {
          objectName: "refusedChangeButton"
          visible: screen.p.refusedChange === true || screen.p.refusedSignIn === true
          Layout.alignment: Qt.AlignRight
          variant: "filled"
          text: screen.p.refusedSignIn === true ? "Sign in again" : "Change the sign-in"
          onClicked: {
            if (screen.p.refusedSignIn === true) {
              StoreFlows.showSignInAgain(screen, screen.model.storeId, null)
              return
            }
            screen.model.changeStore(screen)
            StoreFlows.showChangeStore(screen, screen.model.storeId, null)
          }
        }
      }
    }
    InterruptedMoveCard {
      objectName: "interruptedMoveCard"
      visible: screen.p.interrupted === true
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      Layout.bottomMargin: 12
      model: visible && screen.model ? screen.model.interruptedCard() : null
      Connections {
        target: screen.p.interrupted === true && screen.model ? screen.model.interruptedCard() : null
        function onGoOnAsked(targetId) { makeHome.goOn(targetId) }
      }
    }
    RowLayout {
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      spacing: 12
      StoreMark {
        size: 36
        colorIndex: screen.p.colour || 0
        initial: screen.p.initial || "?"
      }
      ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
          objectName: "storeRoleLine"
          textFormat: Text.PlainText
          Layout.fillWidth: true
          text: screen.p.roleLine || ""
          font: Theme.titleSmall
          color: Theme.onSurface
          elide: Text.ElideRight
        }
        TextEdit {
          objectName: "storeWhere"
          textFormat: TextEdit.PlainText
          Layout.fillWidth: true
          readOnly: true
          selectByMouse: true
          text: screen.p.where || ""
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
          wrapMode: TextEdit.Wrap
        }
      }
    }
    Text {
      textFormat: Text.PlainText
      visible: text !== ""
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      Layout.topMargin: 8
      text: screen.p.homeNote || ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    Text {
      objectName: "cannotReach"
      textFormat: Text.PlainText
      visible: text !== ""
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      Layout.topMargin: 8
      text: screen.p.cannotReach || ""
      font: Theme.bodyMedium
      color: Theme.error
      wrapMode: Text.Wrap
    }
    ColumnLayout {
      objectName: "storeFacts"
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      Layout.topMargin: 16
      spacing: 6
      Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: screen.p.originals || ""
        font: Theme.titleMedium
        color: Theme.onSurface
      }
      StoreSpaceBar {
        Layout.fillWidth: true
        colorIndex: screen.p.colour || 0
        originals: screen.p.barOriginals || 0
        used: screen.p.barUsed === undefined ? -1 : screen.p.barUsed
        free: screen.p.barFree === undefined ? -1 : screen.p.barFree
        barHeight: 8
        geometry: screen.model ? (w, o, u, f) => screen.model.spaceBar(w, o, u, f) : null
      }
      // The summary and the cost cross-fade when what they say changes.
      FadeSwitcher {
        id: summarySwitch
        objectName: "storeSummary"
        Layout.fillWidth: true
        duration: Theme.fadeMs
        key: screen.p.summary || ""
        component: Component {
          Text {
            textFormat: Text.PlainText
            width: summarySwitch.width
            text: summarySwitch.key
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
          }
        }
      }
      FadeSwitcher {
        id: costSwitch
        objectName: "storeCost"
        visible: key !== ""
        Layout.fillWidth: true
        duration: Theme.fadeMs
        key: screen.p.cost || ""
        component: Component {
          Text {
            textFormat: Text.PlainText
            width: costSwitch.width
            text: costSwitch.key
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
          }
        }
      }
    }
    Text {
      objectName: "storeLeaving"
      textFormat: Text.PlainText
      visible: text !== ""
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      Layout.topMargin: 12
      text: screen.p.leavingNote || ""
      font: Theme.bodyMedium
      color: Theme.onSurface
      wrapMode: Text.Wrap
    }
    SectionHeader {
      inset: 16
      Layout.fillWidth: true
      title: "What lives here"
    }
    StoreContentsSection {
      objectName: "storeContents"
      Layout.fillWidth: true
      contents: screen.p.contents || ({})
      onCollectionTapped: (id, name) => screen.model.openCollection(screen, id, name)
      onChooseTapped: StoreFlows.showPlacementPicker(screen, screen.model.storeId, null)
    }
    StoreMovingSection {
      objectName: "storeMoving"
      visible: screen.p.movingShown === true
      opacity: visible ? 1 : 0
      Behavior on opacity { NumberAnimation { duration: Theme.fadeMs } }
      Layout.fillWidth: true
      page: screen.p
      onPauseTapped: screen.model.togglePause()
      onMoveNowTapped: screen.model.moveNow()
    }
    SectionHeader {
      inset: 16
      visible: screen.p.checkShown === true
      Layout.fillWidth: true
      title: "Check"
    }
    StoreCheckSection {
      objectName: "storeCheck"
      visible: screen.p.checkShown === true
      Layout.fillWidth: true
      page: screen.p
      onCheckNowTapped: screen.model.checkNow()
    }
    SectionHeader {
      inset: 16
      visible: (screen.p.linkNote || "") !== ""
      Layout.fillWidth: true
      title: "What does not work here"
    }
    Text {
      textFormat: Text.PlainText
      visible: text !== ""
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      text: screen.p.linkNote || ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    SectionHeader {
      inset: 16
      visible: screen.p.mirrorShown === true
      Layout.fillWidth: true
      title: "Copy of the library"
    }
    MirrorCard {
      visible: screen.p.mirrorShown === true
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      view: screen.p.mirror || ({})
      onCopyNow: screen.model.copyNow()
      onRelease: screen.model.releaseHeld()
    }
    SectionHeader {
      inset: 16
      visible: screen.p.keepingShown === true
      Layout.fillWidth: true
      title: "After a delete"
    }
    ColumnLayout {
      objectName: "storeKeeping"
      visible: screen.p.keepingShown === true
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      spacing: 4
      Text {
        textFormat: Text.PlainText
        visible: text !== ""
        Layout.fillWidth: true
        text: screen.p.keepingHeadline || ""
        font: Theme.titleSmall
        color: Theme.onSurface
        wrapMode: Text.Wrap
      }
      Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: screen.p.keepingBody || ""
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
      Text {
        textFormat: Text.PlainText
        visible: text !== ""
        Layout.fillWidth: true
        Layout.topMargin: 4
        text: screen.p.keepingNote || ""
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
    }
    SectionHeader {
      inset: 16
      visible: screen.p.manage === true
      Layout.fillWidth: true
      title: "Manage"
    }
    AppRow {
      objectName: "renameStoreRow"
      visible: screen.p.rename === true
      Layout.fillWidth: true
      iconName: "drive_file_rename_outline"
      title: "Rename"
      tap: () => screen.model.rename(screen)
    }
    AppRow {
      objectName: "priceRow"
      visible: screen.p.priceRow === true
      Layout.fillWidth: true
      iconName: "sell"
      title: "Price"
      value: screen.p.priceValue || ""
      subtitle: screen.p.priceExplanation || ""
      subtitleLines: 3
      tap: () => screen.model.editPrice(screen)
    }
    AppRow {
      objectName: "changeStoreRow"
      visible: screen.p.change === true
      Layout.fillWidth: true
      iconName: "edit"
      title: "Change address or sign-in"
      tap: () => {
        screen.model.changeStore(screen)
        StoreFlows.showChangeStore(screen, screen.model.storeId, null)
      }
    }
    AppRow {
      objectName: "makeHomeRow"
      visible: screen.p.makeHome === true
      enabled: screen.p.makeHomeEnabled === true
      Layout.fillWidth: true
      iconName: "home"
      title: "Make this the home"
      subtitle: screen.p.makeHomeLine || ""
      subtitleLines: 6
      tap: () => makeHome.start(screen.storeId)
    }
    AppRow {
      objectName: "removeStoreRow"
      visible: screen.p.remove === true
      Layout.fillWidth: true
      iconName: "delete"
      title: "Remove from the library"
      destructive: true
      tap: () => screen.model.removeStore(screen)
    }
  }
}
