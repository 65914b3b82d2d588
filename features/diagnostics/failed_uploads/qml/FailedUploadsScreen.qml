import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// "Failed uploads": the queue's failed rows and those queued again, grouped by why they failed, with what
// can be done about each group, row or selection.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "failedUploadsScreen"
  color: Theme.surface
  focus: true

  readonly property bool selecting: model !== null && model.selectedCount > 0
  readonly property bool showsRows: model !== null && model.loaded && model.hasRows

  Component.onCompleted: {
    if (model) model.open()
    forceActiveFocus()
  }
  Component.onDestruction: if (model) model.close()

  // A selection clears before the page may close.
  BackStep {
    active: screen.selecting
    onBack: screen.model.clearSelection()
  }

  Connections {
    target: screen.model
    function onAskRemove(title, text) {
      Dialogs.confirmDialog(screen, {title: title, text: text, confirmLabel: "Remove", destructive: true},
                            (yes) => { if (screen.model) screen.model.confirmRemove(yes) })
    }
  }

  Keys.onPressed: (event) => {
    if (!screen.model) return
    if (event.key === Qt.Key_A && (event.modifiers & (Qt.ControlModifier | Qt.MetaModifier))) {
      screen.model.selectAll()
      event.accepted = true
    } else if (screen.selecting && event.key === Qt.Key_Escape) {
      screen.model.clearSelection()
      event.accepted = true
    } else if (screen.selecting && (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace)) {
      screen.model.removeSelection()
      event.accepted = true
    }
  }

  // The two app bars cross-fade: the title, or the selection with its actions.
  Item {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56

    RowLayout {
      anchors.fill: parent
      spacing: 4
      opacity: screen.selecting ? 0 : 1
      visible: opacity > 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
      BarButton {
        objectName: "failedUploadsBack"
        visible: screen.canGoBack
        Layout.leftMargin: 8
        iconName: "arrow_back"
        tip: "Back"
        onClicked: screen.back()
      }
      OneLineText {
        objectName: "failedUploadsTitle"
        Layout.leftMargin: screen.canGoBack ? 8 : 16
        Layout.fillWidth: true
        text: "Failed uploads"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
      BarButton {
        objectName: "openLogButton"
        Layout.rightMargin: 8
        visible: screen.showsRows && screen.model.canOpenLog
        iconName: "article"
        tip: "Open log"
        onClicked: screen.model.openLog()
      }
    }

    RowLayout {
      anchors.fill: parent
      spacing: 4
      opacity: screen.selecting ? 1 : 0
      visible: opacity > 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
      readonly property bool wide: screen.width >= 480
      BarButton {
        objectName: "clearSelection"
        Layout.leftMargin: 8
        iconName: "close"
        tip: "Clear selection"
        onClicked: screen.model.clearSelection()
      }
      OneLineText {
        objectName: "selectionTitle"
        Layout.leftMargin: 8
        Layout.fillWidth: true
        text: screen.model ? screen.model.selectionTitle : ""
        font: Theme.titleLarge
        color: Theme.onSurface
      }
      SelectionAction {
        objectName: "retrySelection"
        wide: parent.wide
        iconName: "refresh"
        label: "Retry"
        onClicked: screen.model.retrySelection()
      }
      SelectionAction {
        objectName: "removeSelection"
        Layout.rightMargin: 8
        wide: parent.wide
        iconName: "delete_outline"
        label: "Remove"
        onClicked: screen.model.removeSelection()
      }
    }
  }

  Item {
    id: body
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom

    Loader {
      anchors.centerIn: parent
      active: screen.model === null || !screen.model.loaded
      sourceComponent: AppSpinner {}
    }

    // The load failed and nothing is shown: why, and a way to try again.
    Column {
      objectName: "failedUploadsLoadError"
      visible: screen.model !== null && screen.model.loaded && screen.model.loadFailed && !screen.model.hasRows
      anchors.horizontalCenter: parent.horizontalCenter
      y: Math.max(32, (parent.height - height) / 2 * 0.8)
      width: Math.min(420, parent.width - 64)
      spacing: 8
      Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: "error_outline"
        size: 40
        color: Theme.error
      }
      TextEdit {
        width: parent.width
        readOnly: true
        selectByMouse: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "Could not load failed uploads"
        font: Theme.titleMedium
        color: Theme.onSurface
      }
      TextEdit {
        width: parent.width
        visible: text !== ""
        readOnly: true
        selectByMouse: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: screen.model ? screen.model.loadErrorText : ""
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
      AppButton {
        objectName: "tryAgain"
        anchors.horizontalCenter: parent.horizontalCenter
        variant: "outlined"
        text: "Try again"
        onClicked: screen.model.tryAgain()
      }
    }

    EmptyState {
      objectName: "noFailedUploads"
      anchors.fill: parent
      visible: screen.model !== null && screen.model.loaded && !screen.model.loadFailed && !screen.model.hasRows
      iconName: "check_circle"
      title: "No failed uploads"
    }

    ListView {
      id: list
      objectName: "failedUploadsList"
      visible: screen.showsRows
      opacity: visible ? 1 : 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
      anchors.top: parent.top
      anchors.bottom: parent.bottom
      anchors.horizontalCenter: parent.horizontalCenter
      width: Math.min(720, parent.width)
      bottomMargin: 24
      clip: true
      boundsBehavior: Flickable.StopAtBounds
      ScrollBar.vertical: AppScrollBar {}
      model: screen.model ? screen.model.items : null
      delegate: Loader {
        id: entry
        required property var model
        width: list.width
        sourceComponent: model.kind === "summary" ? summaryItem
            : model.kind === "note" ? noteItem
            : model.kind === "header" ? headerItem
            : model.kind === "fold" ? foldItem : rowItem
      }
    }
  }

  Component {
    id: summaryItem
    RowLayout {
      property var entry: parent ? parent.model : null
      height: 56
      spacing: 12
      Text {
        textFormat: Text.PlainText
        objectName: "failedUploadsSummary"
        Layout.leftMargin: 16
        Layout.fillWidth: true
        text: entry ? entry.title : ""
        font: Theme.titleMedium
        color: Theme.onSurface
        elide: Text.ElideRight
      }
      AppButton {
        objectName: "retryAll"
        Layout.rightMargin: 16
        visible: entry !== null && entry.retryAll
        variant: "filled"
        text: "Retry all"
        onClicked: screen.model.retryAll()
      }
    }
  }

  Component {
    id: noteItem
    Text {
      textFormat: Text.PlainText
      property var entry: parent ? parent.model : null
      leftPadding: 16
      rightPadding: 16
      bottomPadding: 8
      text: entry ? entry.text : ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
  }

  Component {
    id: headerItem
    Column {
      id: header
      property var entry: parent ? parent.model : null
      objectName: entry ? "group_" + entry.code : ""
      topPadding: 16
      bottomPadding: 4
      spacing: 4
      Text {
        textFormat: Text.PlainText
        x: 16
        width: header.width - 32
        text: header.entry ? header.entry.title : ""
        font: Theme.titleSmall
        color: Theme.onSurface
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
        Accessible.name: text
      }
      TextEdit {
        objectName: "explanation"
        x: 16
        width: header.width - 32
        readOnly: true
        selectByMouse: true
        wrapMode: Text.Wrap
        text: header.entry ? header.entry.text : ""
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
      Flow {
        // An outlined first button lines its edge up with the text above; text buttons their label.
        readonly property bool outlinedFirst: header.entry && header.entry.buttons.length > 0
                                              && header.entry.buttons[0].emphasised
        x: outlinedFirst ? 16 : 8
        width: header.width - x - 8
        topPadding: 4
        spacing: 4
        Repeater {
          model: header.entry ? header.entry.buttons : []
          AppButton {
            required property var modelData
            objectName: header.entry ? "group_" + header.entry.code + "_" + modelData.action : ""
            variant: modelData.emphasised ? "outlined" : "text"
            text: modelData.label
            onClicked: screen.model.groupAction(header.entry.code, modelData.action)
          }
        }
      }
    }
  }

  Component {
    id: foldItem
    ItemDelegate {
      property var entry: parent ? parent.model : null
      objectName: entry ? "fold_" + entry.code : ""
      height: 44
      leftPadding: 16
      contentItem: RowLayout {
        spacing: 8
        Text {
          textFormat: Text.PlainText
          text: entry ? entry.title : ""
          font: Theme.labelLarge
          color: Theme.primary
        }
        Icon {
          name: "expand_more"
          size: 20
          color: Theme.primary
        }
        Item { Layout.fillWidth: true }
      }
      background: Rectangle { color: parent.hovered ? Theme.hoverTint : "transparent" }
      onClicked: screen.model.expand(entry.code)
    }
  }

  Component {
    id: rowItem
    Rectangle {
      id: row
      property var entry: parent ? parent.model : null
      objectName: entry ? "failedRow" + entry.id : ""
      height: Math.max(64, texts.implicitHeight + 16)
      color: entry && entry.selected ? Theme.selectionTint : hover.containsMouse ? Theme.hoverTint : "transparent"

      MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        onClicked: (mouse) => {
          screen.forceActiveFocus()
          screen.model.clickRow(row.entry.id, (mouse.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) !== 0)
        }
        onPressAndHold: screen.model.longPressRow(row.entry.id)
      }

      Icon {
        id: leading
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        size: 24
        name: !row.entry ? "" : row.entry.selected ? "check_circle" : row.entry.failed ? "insert_drive_file"
            : "autorenew"
        color: row.entry && row.entry.selected ? Theme.primary : Theme.onSurfaceVariant
      }
      Column {
        id: texts
        anchors.left: leading.right
        anchors.leftMargin: 16
        anchors.right: menuButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        MiddleText {
          width: parent.width
          fullText: row.entry ? row.entry.title : ""
          font: Theme.bodyLarge
          color: Theme.onSurface
        }
        MiddleText {
          width: parent.width
          fullText: row.entry ? row.entry.subtitle : ""
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
        }
        Text {
          textFormat: Text.PlainText
          width: parent.width
          text: row.entry ? row.entry.when : ""
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
          wrapMode: Text.Wrap
          maximumLineCount: 2
          elide: Text.ElideRight
        }
      }
      AppMenuButton {
        id: menuButton
        objectName: row.entry ? "rowMenu" + row.entry.id : ""
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        tooltip: "More"
        onSelected: (value) => screen.model.rowAction(row.entry.id, value)
        AppMenuItem {
          value: "retry"; iconName: "refresh"; label: "Retry"
          visible: row.entry !== null && row.entry.retry
          height: visible ? implicitHeight : 0
        }
        AppMenuItem {
          value: "finder"; iconName: "folder_open"; label: "Show in Files"
          visible: row.entry !== null && row.entry.localPath
          height: visible ? implicitHeight : 0
        }
        AppMenuItem {
          value: "copyPath"; iconName: "content_copy"; label: "Copy path"
          visible: row.entry !== null && row.entry.localPath
          height: visible ? implicitHeight : 0
        }
        MenuSeparator {}
        AppMenuItem { value: "remove"; iconName: "delete_outline"; label: "Remove" }
      }
    }
  }

  component BarButton: ToolButton {
    property string iconName: ""
    property string tip: ""
    implicitWidth: 40
    implicitHeight: 40
    text: tip
    display: AbstractButton.IconOnly
    Accessible.name: tip
    ToolTip.visible: hovered
    ToolTip.text: tip
    ToolTip.delay: Theme.tooltipDelayMs
    contentItem: Icon {
      name: parent.iconName
      size: 22
    }
    background: Rectangle {
      radius: 20
      color: parent.hovered ? Theme.hoverTint : "transparent"
      FocusRing {
        shown: parent.parent.activeFocus
        ringRadius: 20
      }
    }
  }

  // A selection action: icon and text in a wide window, the icon alone with its tooltip otherwise.
  component SelectionAction: AppButton {
    property bool wide: true
    property string iconName: ""
    property string label: ""
    text: label
    leftPadding: wide ? 12 : 8
    rightPadding: wide ? 16 : 8
    implicitWidth: wide ? implicitContentWidth + leftPadding + rightPadding : 40
    ToolTip.visible: !wide && hovered
    ToolTip.text: label
    ToolTip.delay: Theme.tooltipDelayMs
    contentItem: Row {
      spacing: 8
      Icon {
        anchors.verticalCenter: parent.verticalCenter
        name: parent.parent.iconName
        size: 20
        color: Theme.onSurface
      }
      Text {
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        visible: parent.parent.wide
        text: parent.parent.label
        font: Theme.labelLarge
        color: Theme.onSurface
      }
    }
  }
}
