import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Library

// Near-duplicate groups and bursts by set: mark the photo that stays, then trash the others or keep the
// photos as different, one group at a time or every ticked group of a set. All state lives in the model.
FocusScope {
  id: screen
  objectName: "nearDuplicatesScreen"
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  focus: true
  readonly property bool inSet: model !== null && model.setShown > 0
  readonly property bool burstSet: model !== null && model.setShown === 5
  readonly property real contentWidth: Math.min(760, width)

  function tip(text, key) { return key === "" ? text : text + " (" + key + ")" }

  Rectangle {
    anchors.fill: parent
    color: Theme.surface
  }

  // Receives the keys; the screen counts as focused while it, and no button, holds the focus.
  Item {
    id: focusNode
    objectName: "nearFocusNode"
    focus: true
    Accessible.name: "near duplicates"
  }
  Keys.onPressed: event => {
    if (!screen.model) return
    event.accepted = screen.model.key(event.key, event.modifiers, event.isAutoRepeat, focusNode.activeFocus)
  }
  Connections {
    target: screen.model
    function onFocusScreen() { focusNode.forceActiveFocus() }
    function onScrollToRow(row) { screen.scrollToRow(row) }
  }
  onContentWidthChanged: if (model) model.layout(contentWidth, Theme.textScale)
  onModelChanged: if (model) model.layout(contentWidth, Theme.textScale)
  Connections {
    target: Theme
    function onTextScaleChanged() { if (screen.model) screen.model.layout(screen.contentWidth, Theme.textScale) }
  }

  function scrollToRow(row) {
    if (screen.inSet) {
      const extent = model.rowExtent
      const top = row * extent
      if (top < setList.contentY) setList.contentY = top
      else if (top + extent > setList.contentY + setList.height) setList.contentY = top + extent - setList.height
    } else {
      allList.positionViewAtIndex(row + 1, ListView.Beginning)
      allList.contentY = Math.max(allList.originY, allList.contentY - allList.height * 0.1)
    }
  }

  ToolButton {
    id: backButton
    objectName: "nearBack"
    visible: screen.canGoBack
    x: 8
    y: 8
    width: 40
    height: 40
    focusPolicy: Qt.NoFocus
    Accessible.name: "Back"
    ToolTip.visible: hovered
    ToolTip.text: "Back"
    ToolTip.delay: Theme.tooltipDelayMs
    onClicked: screen.back()
    contentItem: Icon { name: "arrow_back"; size: 22 }
    background: Rectangle { radius: 20; color: parent.hovered ? Theme.hoverTint : "transparent" }
  }
  Text {
    id: title
    objectName: "nearTitle"
    x: screen.canGoBack ? 56 : content.x + 16
    height: 56
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    text: "Near duplicates"
    font: Theme.titleLarge
    color: Theme.onSurface
  }

  Item {
    id: content
    anchors.top: title.bottom
    anchors.bottom: bottomArea.top
    anchors.horizontalCenter: parent.horizontalCenter
    width: screen.contentWidth

    EmptyState {
      objectName: "nearEmpty"
      anchors.fill: parent
      visible: screen.model !== null && !screen.model.hasGroups && screen.model.emptyKind !== "none"
      iconName: !screen.model ? "" : screen.model.emptyKind === "error" ? "error"
          : screen.model.emptyKind === "scanning" ? "hourglass_empty" : "done"
      title: screen.model ? screen.model.emptyTitle : ""
      text: screen.model ? screen.model.emptyText : ""
      action: AppButton {
        objectName: "nearRetry"
        visible: screen.model !== null && screen.model.emptyKind === "error"
        text: "Try again"
        variant: "outlined"
        onClicked: screen.model.retry()
      }
    }

    Flickable {
      id: chipsRow
      objectName: "nearChips"
      visible: screen.model !== null && screen.model.hasGroups
      width: parent.width
      height: 44
      contentWidth: chipLine.width + 32
      contentHeight: height
      leftMargin: 16
      clip: true
      boundsBehavior: Flickable.StopAtBounds
      Row {
        id: chipLine
        y: (parent.height - height) / 2
        spacing: 8
        Repeater {
          model: screen.model ? screen.model.chips : []
          delegate: Chip {
            required property var modelData
            objectName: "nearChip " + modelData.set
            text: modelData.label
            selected: modelData.selected
            onClicked: screen.model.pick(modelData.set)
          }
        }
      }
    }

    EmptyState {
      objectName: "nearOnlyBursts"
      anchors.top: chipsRow.bottom
      anchors.bottom: parent.bottom
      width: parent.width
      visible: screen.model !== null && screen.model.onlyBursts
      iconName: "burst_mode"
      title: "Only bursts are left"
      text: "They have a set of their own, where you pick the frames to keep."
      action: AppButton {
        objectName: "nearShowBursts"
        text: "Show bursts"
        variant: "outlined"
        onClicked: screen.model.pick(5)
      }
    }

    // All: the intro, then every group whole.
    ListView {
      id: allList
      objectName: "nearAllList"
      anchors.top: chipsRow.bottom
      anchors.bottom: parent.bottom
      width: parent.width
      visible: screen.model !== null && screen.model.hasGroups && !screen.inSet && !screen.model.onlyBursts
      clip: true
      spacing: 12
      boundsBehavior: Flickable.StopAtBounds
      model: visible ? screen.model.rowCount + 1 : 0
      ScrollBar.vertical: AppScrollBar {}
      delegate: Loader {
        required property int index
        width: allList.width
        sourceComponent: index === 0 ? intro : groupView
        // Read again at every change of the model.
        readonly property var row: index > 0 && screen.model.revision >= 0 ? screen.model.rowAt(index - 1) : null
      }
    }

    // A set: the header, then one compact row per group.
    Column {
      id: setHeader
      objectName: "nearSetHeader"
      anchors.top: chipsRow.bottom
      visible: screen.model !== null && screen.inSet
      width: parent.width
      topPadding: 4
      bottomPadding: 8
      Item {
        x: 16
        width: parent.width - 32
        height: Math.max(headerText.implicitHeight, tickAll.implicitHeight)
        Text {
          id: headerText
          objectName: "nearHeaderText"
          width: parent.width - tickAll.width - 12
          anchors.verticalCenter: parent.verticalCenter
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: screen.model ? screen.model.headerText : ""
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
        }
        AppButton {
          id: tickAll
          objectName: "nearTickAll"
          anchors.right: parent.right
          anchors.verticalCenter: parent.verticalCenter
          focusPolicy: Qt.NoFocus
          text: screen.model ? screen.model.tickAllLabel : ""
          onClicked: screen.model.tickAll()
        }
      }
    }
    ListView {
      id: setList
      objectName: "nearSetList"
      anchors.top: setHeader.bottom
      anchors.bottom: parent.bottom
      width: parent.width
      visible: screen.model !== null && screen.inSet
      clip: true
      boundsBehavior: Flickable.StopAtBounds
      model: visible ? screen.model.rowCount : 0
      ScrollBar.vertical: AppScrollBar {}
      delegate: Loader {
        required property int index
        readonly property var row: screen.model.revision >= 0 ? screen.model.rowAt(index) : null
        width: setList.width
        height: screen.model.rowExtent
        sourceComponent: row && row.burst ? burstRow : pairRow
      }
    }
  }

  // The batch bar in a set, the progress while a batch runs, else nothing.
  Item {
    id: bottomArea
    objectName: "nearBottom"
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    readonly property bool progressShown: screen.model !== null && screen.model.batchProgress.shown === true
    readonly property bool barShown: screen.model !== null && screen.model.batchBar.shown === true
    height: progressShown ? progress.implicitHeight : barShown ? bar.implicitHeight : 0
    Behavior on height { enabled: !Theme.reducedMotion; NumberAnimation { duration: Theme.motion(180) } }
    clip: true

    Rectangle {
      anchors.fill: parent
      color: Theme.surfaceContainer
      visible: parent.height > 0
    }
    Item {
      id: bar
      objectName: "nearBatchBar"
      anchors.horizontalCenter: parent.horizontalCenter
      width: screen.contentWidth
      opacity: bottomArea.barShown && !bottomArea.progressShown ? 1 : 0
      visible: opacity > 0
      Behavior on opacity { enabled: !Theme.reducedMotion; NumberAnimation { duration: Theme.motion(180) } }
      readonly property bool oneLine: width >= 600
      readonly property var info: screen.model ? screen.model.batchBar : ({})
      implicitHeight: oneLine ? Math.max(barText.implicitHeight, barButtons.height) + 24
                              : barText.implicitHeight + barButtons.height + 32
      height: implicitHeight
      Text {
        id: barText
        objectName: "nearBatchText"
        x: 16
        y: bar.oneLine ? (bar.height - implicitHeight) / 2 : 12
        width: bar.oneLine ? bar.width - barButtons.width - 44 : bar.width - 32
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        text: bar.info.text || ""
        font: Theme.bodyMedium
        color: Theme.onSurface
      }
      Row {
        id: barButtons
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: bar.oneLine ? (bar.height - height) / 2 : barText.y + barText.height + 8
        spacing: 8
        AppButton {
          objectName: "nearDismissChecked"
          focusPolicy: Qt.NoFocus
          text: bar.info.dismissLabel || ""
          enabled: bar.info.dismissEnabled === true
          ToolTip.visible: hovered
          ToolTip.text: bar.info.dismissTip || ""
          ToolTip.delay: Theme.tooltipDelayMs
          onClicked: screen.model.dismissChecked()
        }
        AppButton {
          objectName: "nearTrashChecked"
          focusPolicy: Qt.NoFocus
          variant: "filled"
          text: bar.info.trashLabel || ""
          enabled: bar.info.trashEnabled === true
          ToolTip.visible: hovered
          ToolTip.text: bar.info.trashTip || ""
          ToolTip.delay: Theme.tooltipDelayMs
          onClicked: screen.model.trashChecked()
        }
      }
    }
    Column {
      id: progress
      objectName: "nearBatchProgress"
      anchors.horizontalCenter: parent.horizontalCenter
      width: screen.contentWidth - 32
      topPadding: 12
      bottomPadding: 14
      spacing: 8
      opacity: bottomArea.progressShown ? 1 : 0
      visible: opacity > 0
      Behavior on opacity { enabled: !Theme.reducedMotion; NumberAnimation { duration: Theme.motion(180) } }
      readonly property var info: screen.model ? screen.model.batchProgress : ({})
      Text {
        objectName: "nearProgressText"
        textFormat: Text.PlainText
        text: progress.info.text || ""
        font: Theme.bodyMedium
        color: Theme.onSurface
      }
      AppProgress {
        width: parent.width
        value: progress.info.fraction === undefined ? -1 : progress.info.fraction
      }
    }
  }

  Component {
    id: intro
    Item {
      height: 48
      Text {
        objectName: "nearIntro"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        text: screen.model ? screen.model.introText : ""
        font: Theme.titleSmall
        color: Theme.onSurface
      }
      ToolButton {
        objectName: "nearAbout"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        focusPolicy: Qt.NoFocus
        Accessible.name: "About near duplicates"
        ToolTip.visible: hovered
        ToolTip.text: "About near duplicates"
        ToolTip.delay: Theme.tooltipDelayMs
        contentItem: Icon { name: "info"; size: 20; color: Theme.onSurfaceVariant }
        background: Rectangle { radius: 20; color: parent.hovered ? Theme.hoverTint : "transparent" }
        onClicked: about.open()
      }
    }
  }

  AppDialog {
    id: about
    objectName: "nearAboutDialog"
    title: "Near duplicates"
    Text {
      Layout.fillWidth: true
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: screen.model ? screen.model.aboutText : ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
    actions: [
      AppButton {
        text: "Close"
        DialogRole.kind: DialogRole.Cancel
        onClicked: about.finish(undefined)
      }
    ]
  }

  Component {
    id: groupView
    Item {
    height: card.height
    Rectangle {
      id: card
      readonly property var row: parent.parent ? parent.parent.row : null
      readonly property int count: row ? row.files.length : 0
      readonly property real inner: width - 32
      readonly property real tileWidth: Math.min(360, Math.max(150, (inner - (count - 1) * 8) / Math.max(1, count)))
      x: 16
      width: parent.width - 32
      height: cardColumn.height + 32
      radius: 12
      color: Theme.surfaceContainerLow
      border.width: row && row.focused ? 2 : 0
      border.color: Theme.primary
      Component.onCompleted: if (row) screen.model.wantAlbums(row.key)
      Column {
        id: cardColumn
        x: 16
        y: 16
        width: card.inner
        spacing: 12
        Flickable {
          width: parent.width
          height: tiles.height
          contentWidth: tiles.width
          clip: true
          boundsBehavior: Flickable.StopAtBounds
          interactive: contentWidth > width
          Row {
            id: tiles
            spacing: 8
            Repeater {
              model: card.row ? card.row.files : []
              delegate: Column {
                id: tile
                required property var modelData
                width: card.tileWidth
                spacing: 2
                Item {
                  width: tile.width
                  height: tile.width
                  CachedThumb {
                    anchors.fill: parent
                    radius: 8
                    fit: ThumbLoader.Contain
                    fileId: tile.modelData.id
                  }
                  Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: "transparent"
                    border.width: tile.modelData.kept ? 3 : 0
                    border.color: Theme.primary
                  }
                  MouseArea {
                    anchors.fill: parent
                    onClicked: screen.model.setPick(card.row.key, tile.modelData.id)
                  }
                  Mark { x: 6; y: 6; mark: tile.modelData.mark; inSet: false }
                  OpenButton {
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 4
                    tipText: screen.tip("Open", "Enter")
                    onClicked: screen.model.openInViewer(card.row.key, tile.modelData.id)
                  }
                }
                Line { text: tile.modelData.sizeLine; width: tile.width }
                Line { text: tile.modelData.when; width: tile.width; dim: true }
                MiddleText {
                  width: tile.width
                  fullText: tile.modelData.name
                  tail: 14
                  font: Theme.bodySmall
                  color: Theme.onSurfaceVariant
                }
                Line { text: tile.modelData.albums; width: tile.width; dim: true }
              }
            }
          }
        }
        Row {
          spacing: 8
          AppButton {
            objectName: "nearTrashGroup"
            focusPolicy: Qt.NoFocus
            variant: "filled"
            text: card.row ? card.row.trashLabel : ""
            enabled: screen.model !== null && !screen.model.merging
            ToolTip.visible: hovered
            ToolTip.text: screen.tip("Keep the marked photo", "Delete")
            ToolTip.delay: Theme.tooltipDelayMs
            onClicked: screen.model.trashGroup(card.row.key)
          }
          AppButton {
            objectName: "nearKeepApart"
            focusPolicy: Qt.NoFocus
            text: "Not duplicates"
            enabled: screen.model !== null && !screen.model.merging
            ToolTip.visible: hovered
            ToolTip.text: screen.tip("Remember these as different", "N")
            ToolTip.delay: Theme.tooltipDelayMs
            onClicked: screen.model.keepApart(card.row.key)
          }
        }
      }
    }
    }
  }

  Component {
    id: pairRow
    Item {
      id: pair
      readonly property var row: parent ? parent.row : null
      readonly property bool narrow: screen.model !== null && screen.model.narrow
      Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        radius: 12
        color: "transparent"
        border.width: pair.row && pair.row.focused ? 2 : 1
        border.color: pair.row && pair.row.focused ? Theme.primary : Theme.outlineVariant
        TickBox {
          id: pairTick
          x: 4
          anchors.verticalCenter: parent.verticalCenter
          row: pair.row
        }
        Row {
          anchors.left: pairTick.right
          anchors.right: parent.right
          anchors.top: parent.top
          anchors.bottom: parent.bottom
          anchors.margins: 8
          spacing: 8
          Repeater {
            model: pair.row ? pair.row.files : []
            delegate: Item {
              id: cell
              required property var modelData
              width: (parent.width - 8) / 2
              height: parent.height
              opacity: modelData.dim ? 0.5 : 1
              Behavior on opacity { enabled: !Theme.reducedMotion; NumberAnimation { duration: Theme.motion(120) } }
              MouseArea {
                anchors.fill: parent
                onClicked: screen.model.cyclePick(pair.row.key)
              }
              Item {
                id: picture
                width: pair.narrow ? cell.width : 72
                height: pair.narrow ? cell.height - cellText.height - 4 : 72
                anchors.verticalCenter: pair.narrow ? undefined : parent.verticalCenter
                CachedThumb {
                  anchors.fill: parent
                  radius: 6
                  fit: pair.narrow ? ThumbLoader.Contain : ThumbLoader.Cover
                  fileId: cell.modelData.id
                }
                Rectangle {
                  anchors.fill: parent
                  radius: 6
                  color: "transparent"
                  border.width: cell.modelData.kept || cell.modelData.going ? 2 : 0
                  border.color: cell.modelData.kept ? Theme.primary : Theme.error
                }
                Mark { visible: pair.narrow; x: 4; y: 4; mark: cell.modelData.mark; inSet: true }
              }
              Column {
                id: cellText
                anchors.left: pair.narrow ? parent.left : picture.right
                anchors.leftMargin: pair.narrow ? 0 : 10
                anchors.right: parent.right
                anchors.rightMargin: pair.narrow ? 0 : 40
                anchors.top: pair.narrow ? picture.bottom : undefined
                anchors.topMargin: 4
                anchors.verticalCenter: pair.narrow ? undefined : parent.verticalCenter
                spacing: 2
                Mark { visible: !pair.narrow; mark: cell.modelData.mark; inSet: true }
                MiddleText {
                  width: parent.width
                  fullText: cell.modelData.name
                  tail: 14
                  font: Theme.bodySmall
                  color: Theme.onSurface
                }
                Line { text: cell.modelData.sizeLine; width: parent.width; dim: true }
              }
              OpenButton {
                anchors.right: parent.right
                anchors.top: pair.narrow ? parent.top : undefined
                anchors.verticalCenter: pair.narrow ? undefined : parent.verticalCenter
                anchors.margins: pair.narrow ? 4 : 0
                tipText: screen.tip("Open", "Enter")
                onClicked: screen.model.openInViewer(pair.row.key, cell.modelData.id)
              }
            }
          }
        }
      }
    }
  }

  Component {
    id: burstRow
    Item {
      id: burst
      readonly property var row: parent ? parent.row : null
      readonly property real tile: screen.model ? screen.model.frameTile : 104
      Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        radius: 12
        color: "transparent"
        border.width: burst.row && burst.row.focused ? 2 : 1
        border.color: burst.row && burst.row.focused ? Theme.primary : Theme.outlineVariant
        TickBox {
          id: burstTick
          x: 4
          y: 6
          row: burst.row
        }
        Text {
          id: burstText
          anchors.left: burstTick.right
          anchors.right: compareButton.left
          anchors.rightMargin: 8
          anchors.verticalCenter: burstTick.verticalCenter
          textFormat: Text.PlainText
          elide: Text.ElideRight
          text: burst.row ? burst.row.text : ""
          font: Theme.bodyMedium
          color: Theme.onSurface
        }
        AppButton {
          id: compareButton
          objectName: "nearCompare"
          visible: screen.model !== null && screen.model.canCompare
          width: visible ? implicitWidth : 0
          anchors.right: parent.right
          anchors.rightMargin: 8
          anchors.verticalCenter: burstTick.verticalCenter
          focusPolicy: Qt.NoFocus
          text: "Compare"
          ToolTip.visible: hovered && burst.tile < 104
          ToolTip.text: "Compare frames"
          onClicked: screen.model.compare(burst.row.key)
        }
        Flickable {
          anchors.left: parent.left
          anchors.right: parent.right
          anchors.top: burstTick.bottom
          anchors.bottom: parent.bottom
          anchors.leftMargin: 12
          anchors.rightMargin: 12
          contentWidth: frames.width
          clip: true
          boundsBehavior: Flickable.StopAtBounds
          interactive: contentWidth > width
          Row {
            id: frames
            spacing: 6
            Repeater {
              model: burst.row ? burst.row.files : []
              delegate: Column {
                id: frame
                required property var modelData
                required property int index
                spacing: 2
                readonly property bool focusedFrame: burst.row.frameIndex === index
                Item {
                  width: burst.tile
                  height: burst.tile
                  opacity: frame.modelData.dim ? 0.5 : 1
                  Behavior on opacity { enabled: !Theme.reducedMotion; NumberAnimation { duration: Theme.motion(120) } }
                  CachedThumb {
                    anchors.fill: parent
                    radius: 6
                    fit: ThumbLoader.Cover
                    fileId: frame.modelData.id
                  }
                  Rectangle {
                    anchors.fill: parent
                    radius: 6
                    color: "transparent"
                    border.width: frame.focusedFrame || frame.modelData.kept || frame.modelData.going ? 2 : 0
                    border.color: frame.focusedFrame ? Theme.onSurface
                        : frame.modelData.kept ? Theme.primary : Theme.error
                  }
                  MouseArea {
                    anchors.fill: parent
                    onClicked: screen.model.toggleFrame(burst.row.key, frame.modelData.id)
                  }
                  Mark { x: 4; y: 4; mark: frame.modelData.mark; inSet: true }
                  Rectangle {
                    visible: frame.modelData.favorite || frame.modelData.rating > 0
                    x: 4
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 4
                    height: 20
                    width: pillRow.width + 10
                    radius: 10
                    color: Theme.floatingSurface
                    Row {
                      id: pillRow
                      x: 5
                      anchors.verticalCenter: parent.verticalCenter
                      spacing: 2
                      Icon { visible: frame.modelData.favorite; name: "favorite"; size: 14; color: Theme.onFloating }
                      Icon { visible: frame.modelData.rating > 0; name: "star"; size: 14; color: Theme.starColor }
                      Text {
                        visible: frame.modelData.rating > 0
                        textFormat: Text.PlainText
                        text: frame.modelData.rating
                        font: Theme.labelSmall
                        color: Theme.onFloating
                      }
                    }
                  }
                  OpenButton {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 2
                    tipText: screen.tip("Open and compare", "Enter")
                    onClicked: screen.model.openInViewer(burst.row.key, frame.modelData.id)
                  }
                }
                Line { text: frame.modelData.size; width: burst.tile; dim: true }
                Line { visible: frame.modelData.suggested; text: "Suggested"; width: burst.tile }
              }
            }
          }
        }
      }
    }
  }

  component Line: Text {
    property bool dim: false
    textFormat: Text.PlainText
    elide: Text.ElideRight
    font: Theme.bodySmall
    color: dim ? Theme.onSurfaceVariant : Theme.onSurface
  }

  component Mark: Rectangle {
    id: markBox
    property string mark: "Keep"
    property bool inSet: true
    readonly property bool keep: mark === "Keep"
    readonly property bool trash: mark === "Trash"
    height: 22
    width: markRow.width + 12
    radius: 6
    color: keep ? Theme.primary : trash && inSet ? Theme.errorContainer : Theme.surfaceContainerHighest
    Behavior on color { enabled: !Theme.reducedMotion; ColorAnimation { duration: Theme.motion(120) } }
    Row {
      id: markRow
      x: 6
      anchors.verticalCenter: parent.verticalCenter
      spacing: 3
      Icon {
        name: markBox.keep ? "check" : markBox.trash ? "delete" : "remove"
        size: 14
        anchors.verticalCenter: parent.verticalCenter
        color: markBox.keep ? Theme.onPrimary : markBox.trash && markBox.inSet ? Theme.onErrorContainer : Theme.onSurface
      }
      Text {
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        text: markBox.mark
        font: Theme.labelSmall
        color: markBox.keep ? Theme.onPrimary : markBox.trash && markBox.inSet ? Theme.onErrorContainer : Theme.onSurface
      }
    }
  }

  component OpenButton: ToolButton {
    property string tipText: ""
    width: 28
    height: 28
    focusPolicy: Qt.NoFocus
    Accessible.name: "Open"
    ToolTip.visible: hovered
    ToolTip.text: tipText
    ToolTip.delay: Theme.tooltipDelayMs
    contentItem: Icon { name: "open_in_full"; size: 16; color: Theme.onFloating }
    background: Rectangle { radius: 14; color: Theme.floatingSurface; opacity: 0.85 }
  }

  component TickBox: CheckBox {
    property var row: null
    focusPolicy: Qt.NoFocus
    checked: row ? row.ticked : false
    ToolTip.visible: hovered
    ToolTip.text: row ? row.tickTip : ""
    ToolTip.delay: Theme.tooltipDelayMs
    onClicked: screen.model.setChecked(row.key, checked)
    indicator: Rectangle {
      x: (parent.width - width) / 2
      y: (parent.height - height) / 2
      width: 20
      height: 20
      radius: 4
      color: parent.checked ? Theme.primary : "transparent"
      border.width: parent.checked ? 0 : 2
      border.color: Theme.onSurfaceVariant
      Icon {
        anchors.centerIn: parent
        visible: parent.parent.checked
        name: "check"
        size: 16
        color: Theme.onPrimary
      }
    }
    contentItem: Item {}
    implicitWidth: 40
    implicitHeight: 40
  }

  component Chip: AbstractButton {
    id: chip
    property bool selected: false
    implicitHeight: 32
    implicitWidth: chipText.implicitWidth + 24
    focusPolicy: Qt.NoFocus
    Accessible.name: text
    contentItem: Text {
      id: chipText
      leftPadding: 12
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
    }
  }
}
