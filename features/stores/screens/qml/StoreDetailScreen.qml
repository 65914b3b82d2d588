import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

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
        background: Rectangle { radius: 20; color: parent.hovered ? Theme.hoverTint : "transparent" }
      }
      OneLineText {
        Layout.leftMargin: screen.canGoBack ? 8 : frame.side + 16
        Layout.fillWidth: true
        text: screen.shown ? screen.p.name : ""
        font: Theme.titleLarge
        color: Theme.onSurface
      }
      ToolButton {
        objectName: "removeLeavingButton"
        visible: screen.shown && screen.p.removeLeaving === true
        Layout.rightMargin: 8
        implicitWidth: 40
        implicitHeight: 40
        display: AbstractButton.IconOnly
        Accessible.name: "Remove what is leaving now"
        ToolTip.visible: hovered
        ToolTip.text: "Remove what is leaving now"
        ToolTip.delay: Theme.tooltipDelayMs
        onClicked: screen.model.removeLeaving(screen)
        contentItem: Icon { name: "cleaning_services"; size: 22 }
        background: Rectangle { radius: 20; color: parent.hovered ? Theme.hoverTint : "transparent" }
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
          visible: screen.p.refusedChange === true
          Layout.alignment: Qt.AlignRight
          variant: "filled"
          text: "Change the sign-in"
          onClicked: {
            screen.model.changeStore(screen)
            // A cloud store signs in again; another store changes its connection.
            if (!StoreFlows.showSignInAgain(screen, screen.model.storeId, null))
              StoreFlows.showChangeStore(screen, screen.model.storeId, null)
          }
        }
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
      Text {
        objectName: "storeSummary"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: screen.p.summary || ""
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
      Text {
        objectName: "storeCost"
        textFormat: Text.PlainText
        visible: text !== ""
        Layout.fillWidth: true
        text: screen.p.cost || ""
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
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
      visible: (screen.p.moving || []).length > 0
      Layout.fillWidth: true
      title: "Moving now"
    }
    Repeater {
      model: screen.p.moving || []
      delegate: Text {
        required property string modelData
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        text: modelData
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
    }
    SectionHeader {
      inset: 16
      visible: (screen.p.checkLines || []).length > 0
      Layout.fillWidth: true
      title: "Check"
    }
    Repeater {
      model: screen.p.checkLines || []
      delegate: Text {
        required property string modelData
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        text: modelData
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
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
      subtitle: "Every device starts here then, and new uploads go here first."
      subtitleLines: 6
      tap: () => {
        const flow = FeatureScreens.modelOf("MakeHome")
        if (flow) flow.begin(screen.storeId)
      }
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
