import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// "Log": the app's recent log lines in a fixed face, filtered by severity and text, with copy, save and
// clear. Lines are plain text: a message never draws as markup.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "logScreen"
  color: Theme.surface
  focus: true

  readonly property bool narrow: width < 700
  readonly property font lineFont: Qt.font({family: "DejaVu Sans Mono", pixelSize: 12})
  property bool jumping: false

  Component.onCompleted: if (model) model.open()
  Component.onDestruction: if (model) model.close()

  Connections {
    target: screen.model
    // After the next frame, and once more after the one that follows for lines laid out meanwhile.
    function onJumpRequested() { Qt.callLater(() => screen.jumpToEnd(true)) }
  }

  function jumpToEnd(again) {
    screen.jumping = true
    list.positionViewAtEnd()
    screen.jumping = false
    if (again) Qt.callLater(() => { if (screen.model && screen.model.follow) screen.jumpToEnd(false) })
  }

  Item {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    RowLayout {
      anchors.fill: parent
      spacing: 4
      BarButton {
        objectName: "logBack"
        visible: screen.canGoBack
        Layout.leftMargin: 8
        iconName: "arrow_back"
        tip: "Back"
        onClicked: screen.back()
      }
      OneLineText {
        objectName: "logTitle"
        Layout.leftMargin: screen.canGoBack ? 8 : 16
        Layout.fillWidth: true
        text: "Log"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
      BarButton {
        objectName: "copyLog"
        enabled: screen.model !== null && screen.model.hasEntries
        iconName: "content_copy"
        tip: "Copy all"
        onClicked: screen.model.copyAll()
      }
      AppMenuButton {
        objectName: "logMenu"
        Layout.rightMargin: 8
        tooltip: "More"
        onSelected: (value) => {
          if (!screen.model) return
          if (value === "debug") screen.model.toggleDebugLines()
          else if (value === "save") screen.model.saveAsFile()
          else if (value === "clear") screen.model.clear()
        }
        AppMenuItem {
          objectName: "logMenuDebug"
          value: "debug"
          iconName: screen.model && screen.model.debugOn ? "check" : "bug_report"
          label: "Keep debug lines"
          subtitle: "Until the app restarts"
        }
        AppMenuItem {
          objectName: "logMenuSave"
          value: "save"
          iconName: "save_alt"
          label: "Save as file"
          enabled: screen.model !== null && screen.model.hasEntries
        }
        AppMenuItem {
          objectName: "logMenuClear"
          value: "clear"
          iconName: "delete_outline"
          label: "Clear"
          enabled: screen.model !== null && screen.model.hasEntries
        }
      }
    }
  }

  // The filters: the severity chips (scrolling sideways when they do not fit) and the text.
  ColumnLayout {
    id: filters
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.leftMargin: 16
    anchors.rightMargin: 16
    spacing: 8
    Flickable {
      Layout.fillWidth: true
      Layout.preferredHeight: 32
      contentWidth: chipRow.implicitWidth
      flickableDirection: Flickable.HorizontalFlick
      boundsBehavior: Flickable.StopAtBounds
      clip: true
      Row {
        id: chipRow
        spacing: 8
        Repeater {
          model: screen.model ? screen.model.chips : []
          delegate: Chip {
            required property var modelData
            objectName: "logChip-" + modelData.key
            text: modelData.label
            selected: modelData.selected
            onClicked: screen.model.toggleChip(modelData.key)
          }
        }
      }
    }
    AppTextField {
      id: field
      objectName: "logFilter"
      Layout.fillWidth: true
      Layout.bottomMargin: 8
      placeholderText: "Filter lines"
      leftPadding: 40
      rightPadding: clearFilter.visible ? 44 : 12
      text: screen.model ? screen.model.query : ""
      onTextEdited: if (screen.model) screen.model.setQuery(text)
      Icon {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "search"
        size: 20
        color: Theme.onSurfaceVariant
      }
      BarButton {
        id: clearFilter
        objectName: "clearFilter"
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 36
        implicitHeight: 36
        visible: field.text !== ""
        iconName: "close"
        tip: "Clear filter"
        onClicked: screen.model.setQuery("")
      }
    }
  }

  Item {
    id: body
    anchors.top: filters.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: footer.top
    clip: true

    EmptyState {
      objectName: "logNothing"
      anchors.fill: parent
      visible: screen.model !== null && !screen.model.hasEntries
      iconName: "article"
      title: "Nothing logged yet"
    }

    EmptyState {
      objectName: "logNoMatch"
      anchors.fill: parent
      visible: screen.model !== null && screen.model.noneMatch
      iconName: "filter_alt_off"
      title: "No lines match"
      action: AppButton {
        objectName: "logShowAll"
        variant: "outlined"
        text: "Show all"
        onClicked: screen.model.showAll()
      }
    }

    ListView {
      id: list
      objectName: "logList"
      anchors.fill: parent
      visible: count > 0
      topMargin: 8
      bottomMargin: 8
      boundsBehavior: Flickable.StopAtBounds
      model: screen.model ? screen.model.lines : null
      ScrollBar.vertical: AppScrollBar {}
      onContentYChanged: {
        if (screen.jumping || !screen.model) return
        const end = contentHeight + bottomMargin - height + originY
        screen.model.setAtEnd(contentY >= end - 48)
      }
      delegate: TextEdit {
        required property string time
        required property string tag
        required property bool error
        required property string head
        required property string message
        required property string errorType
        width: ListView.view.width
        leftPadding: 16
        rightPadding: 16
        topPadding: screen.narrow ? 4 : 2
        bottomPadding: screen.narrow ? 4 : 2
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.RichText
        font: screen.lineFont
        color: Theme.onSurface
        selectionColor: Theme.withOpacity(Theme.primary, Theme.dark ? 0.45 : 0.35)
        selectedTextColor: Theme.onSurface
        // Rich text only for the colours: every piece is escaped first.
        text: "<span style=\"white-space: pre\">"
              + "<span style=\"color:" + Theme.onSurfaceVariant + "\">" + screen.escaped(time) + "</span>"
              + (error ? "<b style=\"color:" + Theme.error + "\">" + screen.escaped(tag) + "</b>"
                       : "<span style=\"color:" + Theme.onSurfaceVariant + "\">" + screen.escaped(tag) + "</span>")
              + screen.escaped(head) + "</span>" + (screen.narrow ? "<br>" : "")
              + screen.escaped(message)
              + (errorType !== "" ? "<span style=\"color:" + Theme.error + "\"> | " + screen.escaped(errorType) + "</span>" : "")
      }
    }

    AppButton {
      objectName: "logLatest"
      anchors.right: parent.right
      anchors.bottom: parent.bottom
      anchors.margins: 16
      variant: "filled"
      text: "Latest"
      readonly property bool shown: screen.model !== null && !screen.model.follow && list.count > 0
      opacity: shown ? 1 : 0
      visible: opacity > 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
      onClicked: screen.model.jumpToLatest()
    }
  }

  Rectangle {
    id: footer
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    height: footerRow.implicitHeight + 16
    color: Theme.surfaceContainer
    RowLayout {
      id: footerRow
      anchors.fill: parent
      anchors.leftMargin: 16
      anchors.rightMargin: 16
      spacing: 16
      Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: "Keys, metadata and file names never reach this log."
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
      Text {
        objectName: "logCount"
        textFormat: Text.PlainText
        text: screen.model ? screen.model.footerCount : ""
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
      }
    }
  }

  function escaped(text) {
    return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
  }

  component Chip: AbstractButton {
    id: chip
    property bool selected: false
    implicitHeight: 32
    implicitWidth: chipText.implicitWidth
    Accessible.name: text
    contentItem: Text {
      id: chipText
      leftPadding: 12
      rightPadding: 12
      verticalAlignment: Text.AlignVCenter
      textFormat: Text.PlainText
      text: chip.text
      font: Theme.labelLarge
      color: chip.selected ? Theme.surface : Theme.onSurface
    }
    background: Rectangle {
      radius: 8
      color: chip.selected ? Theme.onSurface : chip.hovered ? Theme.hoverTint : "transparent"
      border.width: chip.selected ? 0 : 1
      border.color: Theme.outline
      FocusRing {
        shown: chip.activeFocus
        ringRadius: 8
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
    opacity: enabled ? 1 : 0.38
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
}
