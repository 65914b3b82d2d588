import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The page at "/settings/folders/free/:id": what of one watched folder is safely in the library, a check
// of it against the bucket, and the move of what passed to the Trash.
Rectangle {
  id: screen
  property QtObject model: null
  property var routePage: null
  property bool canGoBack: false
  signal back()
  color: Theme.surface
  objectName: "freeSpaceScreen"
  focus: true

  readonly property string folderId: routePage && routePage.args && routePage.args.id ? routePage.args.id : ""
  readonly property var view: model ? model.view : ({})
  readonly property string phase: view.phase || "idle"
  readonly property bool busy: phase === "surveying" || phase === "checking" || phase === "moving"

  // After the first frame: a folder whose results are on show keeps them.
  property bool opened: false
  function openOnce() {
    if (opened || !model || folderId === "") return
    opened = true
    Qt.callLater(() => { if (screen.model) screen.model.open(screen.folderId) })
  }
  onModelChanged: openOnce()
  onFolderIdChanged: openOnce()
  Component.onCompleted: openOnce()

  function confirmFree() {
    Dialogs.confirmDialog(screen, {
      title: view.confirmTitle,
      text: view.confirmText,
      confirmLabel: "Start",
      destructive: true
    }, (yes) => { if (yes && screen.model) screen.model.freeUp() })
  }

  function chooseScope(anchor) {
    const values = [""].concat(view.scopeChoices.map((c) => c.path))
    const labels = {"": "The whole folder"}
    for (const c of view.scopeChoices) labels[c.path] = c.label
    Dialogs.showChoiceSheet(anchor, values, view.scope, (v) => labels[v], "What to look through", (chosen) => {
      if (chosen !== undefined && chosen !== null && screen.model) screen.model.setScope(chosen)
    })
  }

  RowLayout {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    spacing: 4
    ToolButton {
      visible: screen.canGoBack
      Layout.leftMargin: 8
      implicitWidth: 40
      implicitHeight: 40
      text: "Back"
      display: AbstractButton.IconOnly
      Accessible.name: "Back"
      onClicked: screen.back()
      contentItem: Icon { name: "arrow_back"; size: 22 }
      background: ToolBackground { radius: 20 }
    }
    OneLineText {
      Layout.leftMargin: screen.canGoBack ? 8 : 16
      Layout.fillWidth: true
      text: "Free up space"
      font: Theme.titleLarge
      color: Theme.onSurface
    }
  }

  PageFrame {
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    maxContentWidth: 720
    leftInset: 16
    rightInset: 16
    topInset: 16
    bottomInset: 48

    Loader {
      id: phaseColumn
      Layout.fillWidth: true
      sourceComponent: screen.phase === "other" || screen.phase === "idle" ? idleColumn
          : screen.phase === "surveying" ? surveyingColumn
          : screen.busy ? runColumn
          : screen.phase === "checked" ? checkedColumn
          : screen.phase === "finished" ? finishedColumn
          : reviewColumn
      opacity: 1
      onSourceComponentChanged: if (!Theme.reducedMotion) fade.restart()
      NumberAnimation { id: fade; target: phaseColumn; property: "opacity"; from: 0; to: 1; duration: Theme.fadeMs }
    }
  }

  component Body: Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    wrapMode: Text.Wrap
    font: Theme.bodyMedium
    color: Theme.onSurface
  }

  component Header: ColumnLayout {
    Layout.fillWidth: true
    spacing: 2
    Body { text: screen.view.folderName || ""; font: Theme.titleMedium }
    Body { text: screen.view.subtitle || ""; color: Theme.onSurfaceVariant; font: Theme.bodySmall; elide: Text.ElideMiddle; wrapMode: Text.NoWrap }
  }

  component Card: Rectangle {
    default property alias content: inner.data
    Layout.fillWidth: true
    implicitHeight: inner.implicitHeight + 24
    radius: 12
    color: Theme.surfaceContainer
    ColumnLayout {
      id: inner
      x: 16
      y: 12
      width: parent.width - 32
      spacing: 6
    }
  }

  component Notice: Card {
    visible: (screen.view.notice || "") !== ""
    Body { objectName: "freeNotice"; text: screen.view.notice || "" }
  }

  component Blocks: Card {
    visible: (screen.view.blocks || []).length > 0
    Body { text: "This cannot start right now."; font.bold: true }
    Repeater {
      model: screen.view.blocks || []
      Body { text: modelData }
    }
    AppButton {
      objectName: "checkAgainButton"
      text: "Check again"
      onClicked: screen.model.reviewAgain()
    }
  }

  component RowLists: ColumnLayout {
    Layout.fillWidth: true
    spacing: 8
    Repeater {
      model: screen.view.lists || []
      delegate: FreeRowList {
        objectName: "rowList" + index
        listIndex: index
        title: modelData.title
        subtitle: modelData.subtitle
        text: modelData.text
        more: modelData.more
      }
    }
  }

  component FreeRowList: Card {
    id: list
    property int listIndex: 0
    property string title
    property string subtitle
    property string text
    property string more
    property bool open: false
    MouseArea {
      Layout.fillWidth: true
      implicitHeight: heading.implicitHeight
      onClicked: list.open = !list.open
      RowLayout {
        id: heading
        width: parent.width
        ColumnLayout {
          Layout.fillWidth: true
          spacing: 2
          Body { text: list.title; font: Theme.titleSmall }
          Body { text: list.subtitle; color: Theme.onSurfaceVariant; font: Theme.bodySmall }
        }
        Icon {
          name: "expand_more"
          size: 20
          rotation: list.open ? 180 : 0
          Behavior on rotation { enabled: !Theme.reducedMotion; NumberAnimation { duration: Theme.menuMs; easing.type: Easing.InOutCubic } }
        }
      }
    }
    Body { visible: list.open; text: list.text; font: Theme.bodySmall }
    Body { visible: list.open && list.more !== ""; text: list.more; font: Theme.bodySmall; color: Theme.onSurfaceVariant }
    AppButton {
      id: copyButton
      visible: list.open
      objectName: "copyList" + list.listIndex
      text: "Copy list"
      contentItem: RowLayout {
        spacing: 6
        Icon { name: "content_copy"; size: 18; color: copyButton.foreground }
        OneLineText { text: copyButton.text; font: copyButton.font; color: copyButton.foreground }
      }
      onClicked: screen.model.copyList(list.listIndex)
    }
  }

  Component {
    id: idleColumn
    ColumnLayout {
      spacing: 16
      Body { objectName: "freeMessage"; text: screen.view.message || "" }
      AppButton {
        visible: screen.phase === "idle"
        objectName: "reviewFolderButton"
        variant: "filled"
        text: "Review this folder"
        onClicked: screen.model.reviewAgain()
      }
    }
  }

  Component {
    id: surveyingColumn
    RowLayout {
      spacing: 12
      AppSpinner { shown: true }
      Body { text: "Looking through the folder. Nothing is touched." }
    }
  }

  Component {
    id: reviewColumn
    ColumnLayout {
      spacing: 12
      Header {}
      Notice {}
      Blocks {}
      AppButton {
        id: scopeButton
        objectName: "scopeButton"
        visible: (screen.view.scopeChoices || []).length > 0
        Layout.maximumWidth: parent.width
        variant: "outlined"
        text: screen.view.scopeLabel || ""
        contentItem: RowLayout {
          spacing: 4
          OneLineText { Layout.fillWidth: true; text: scopeButton.text; font: scopeButton.font; color: scopeButton.foreground }
          Icon { name: "arrow_drop_down"; size: 20; color: scopeButton.foreground }
        }
        onClicked: screen.chooseScope(scopeButton)
      }
      Body { objectName: "freeHeadline"; text: screen.view.headline || ""; font: Theme.headlineSmall }
      Body { visible: screen.view.freeable === true; text: screen.view.countLine || "" }
      Flow {
        visible: screen.view.freeable === true
        Layout.fillWidth: true
        spacing: 8
        AppButton {
          objectName: "freeUpButton"
          variant: "filled"
          text: "Free up space"
          enabled: screen.view.blocked !== true
          onClicked: screen.confirmFree()
        }
        AppButton {
          objectName: "onlyCheckButton"
          text: "Only check"
          enabled: screen.view.blocked !== true
          onClicked: screen.model.runCheck()
        }
      }
      RowLists {}
    }
  }

  Component {
    id: runColumn
    ColumnLayout {
      spacing: 12
      Header {}
      Body { text: screen.view.runTitle || ""; font: Theme.titleMedium }
      Body { visible: screen.phase === "moving"; text: screen.view.freedLine || "" }
      AppProgress { Layout.fillWidth: true; value: screen.view.fraction === undefined ? -1 : screen.view.fraction }
      Body { objectName: "doneLine"; text: screen.view.doneLine || "" }
      Body { text: screen.view.hint || ""; color: Theme.onSurfaceVariant }
      AppButton {
        objectName: "stopButton"
        variant: "outlined"
        text: screen.view.cancelling ? "Stopping" : "Stop"
        enabled: !screen.view.cancelling
        onClicked: screen.model.cancel()
      }
    }
  }

  Component {
    id: checkedColumn
    ColumnLayout {
      spacing: 12
      Header {}
      Notice {}
      Blocks {}
      Card {
        Repeater {
          model: screen.view.numbers || []
          RowLayout {
            Layout.fillWidth: true
            Body { Layout.fillWidth: true; text: modelData.label }
            Body { Layout.fillWidth: false; text: modelData.value }
          }
        }
      }
      RowLists {}
      Body { visible: (screen.view.restoreLine || "") !== ""; text: screen.view.restoreLine || "" }
      Flow {
        Layout.fillWidth: true
        spacing: 8
        AppButton {
          objectName: "freeUpButton"
          variant: "filled"
          text: "Free up space"
          enabled: screen.view.canFree === true
          onClicked: screen.confirmFree()
        }
        AppButton {
          objectName: "keepCheckingButton"
          visible: screen.view.keepChecking === true
          variant: "outlined"
          text: "Keep checking"
          onClicked: screen.model.runCheck()
        }
        AppButton {
          objectName: "backButton"
          text: "Back"
          onClicked: screen.model.reviewAgain()
        }
      }
    }
  }

  Component {
    id: finishedColumn
    ColumnLayout {
      spacing: 12
      Header {}
      Body { text: screen.view.freedTitle || ""; font: Theme.headlineSmall }
      Body { objectName: "finishedSummary"; text: screen.view.summary || "" }
      Notice {}
      RowLists {}
      AppButton {
        objectName: "backButton"
        variant: "filled"
        text: "Back"
        onClicked: screen.model.reviewAgain()
      }
    }
  }
}
