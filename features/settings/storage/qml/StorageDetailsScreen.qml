import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Timeline

// "Storage": what the library occupies, by kind, by year and by source, its largest files, where room can
// be made, a few facts, the stores and this device's caches. Every text comes from the model.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  // The stores section shown, when the store screens give one: it opens their add-store flow.
  property Item storesSection: null

  function addStore() {
    if (screen.model) screen.model.addStore()
    if (screen.storesSection && screen.storesSection.openAddStore) screen.storesSection.openAddStore(screen)
  }
  signal back()
  objectName: "storageScreen"
  color: Theme.surface
  focus: true

  readonly property bool dark: Theme.dark
  readonly property color photoColor: model ? model.colorOf("photos", dark) : "transparent"
  readonly property color videoColor: model ? model.colorOf("videos", dark) : "transparent"
  readonly property string state_: model ? model.state : "loading"

  Component.onCompleted: if (model) model.pageShown(true)
  Component.onDestruction: if (model) model.pageShown(false)

  Connections {
    target: screen.model
    function onYearOpened(page) {
      PageRoutes.pushRouteWithContainer(screen, gridPage, "storage year:" + page.title, {
        model: FeatureScreens.modelOf("TimelineScreen"),
        routePage: {key: PageRoutes.nextKey(), args: page}
      })
    }
  }
  Connections {
    target: screen.model
    function onLargestOpened(kind) {
      const model = screen.model.largestModel(kind)
      if (model) PageRoutes.pushRouteWithContainer(screen, largestPage, "", {model: model})
    }
  }
  Component {
    id: largestPage
    LargestFilesScreen {
      id: largestScreen
      canGoBack: true
      onBack: PageRoutes.pop(largestScreen)
    }
  }
  Component {
    id: gridPage
    TimelineScreen {
      id: gridScreen
      canGoBack: true
      onBack: PageRoutes.pop(gridScreen)
    }
  }

  Shortcut {
    sequence: "Ctrl+N"
    onActivated: screen.addStore()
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
        text: "Storage"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
      ToolButton {
        objectName: "storageAddStore"
        Layout.rightMargin: 8
        implicitWidth: 40
        implicitHeight: 40
        text: "Add a store"
        display: AbstractButton.IconOnly
        Accessible.name: "Add a store"
        ToolTip.visible: hovered
        ToolTip.text: "Add a store (Ctrl+N)"
        onClicked: screen.addStore()
        contentItem: Icon { name: "add"; size: 22 }
        background: ToolBackground { radius: 20 }
      }
    }
  }

  // The stores list belongs to the store screens; it is shown when they are there.
  component StoresSlot: Loader {
    readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("StoresSection") : ""
    active: url !== ""
    source: url
    visible: active
    onLoaded: screen.storesSection = item
  }

  EmptyState {
    objectName: "storageError"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.state_ === "error"
    iconName: "error"
    title: "Could not load storage"
    text: screen.model ? screen.model.errorText : ""
    action: AppButton {
      objectName: "storageTryAgain"
      variant: "outlined"
      text: "Try again"
      onClicked: screen.model.tryAgain()
    }
  }

  Flickable {
    id: scroller
    objectName: "storageScroll"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.state_ === "empty" || screen.state_ === "body"
    contentWidth: width
    contentHeight: content.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: AppScrollBar {}

    readonly property real padding: 16
    readonly property real contentWidthLimit: Math.min(1120, width - 2 * padding)
    readonly property bool wide: screen.model !== null && width - 2 * padding >= 860

    ColumnLayout {
      id: content
      x: (scroller.width - width) / 2
      y: 8
      width: scroller.contentWidthLimit
      spacing: 24

      EmptyState {
        objectName: "storageEmpty"
        visible: screen.state_ === "empty"
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        iconName: "cloud"
        title: "Nothing in your library yet"
      }
      StoresSlot {
        Layout.fillWidth: true
        visible: active && screen.state_ === "empty"
      }

      FadeIn {
        visible: screen.state_ === "body"
        Layout.fillWidth: true
        Layout.preferredHeight: body.implicitHeight
        ColumnLayout {
          id: body
          width: content.width
          spacing: 24

          Overview { Layout.fillWidth: true; wide: scroller.wide }

          GridLayout {
            Layout.fillWidth: true
            columns: scroller.wide ? 2 : 1
            columnSpacing: 40
            rowSpacing: 24
            ColumnLayout {
              Layout.fillWidth: true
              Layout.preferredWidth: 1
              Layout.alignment: Qt.AlignTop
              spacing: 24
              StoresSlot { Layout.fillWidth: true }
              MakeRoomSection { Layout.fillWidth: true; visible: screen.model && screen.model.makeRoom.length > 0 }
              YearSection { Layout.fillWidth: true }
              Loader { Layout.fillWidth: true; active: !scroller.wide; visible: active; sourceComponent: rankingComponent }
              Loader { Layout.fillWidth: true; active: !scroller.wide; visible: active; sourceComponent: largestComponent }
              DeviceSection { Layout.fillWidth: true }
              Loader { Layout.fillWidth: true; active: !scroller.wide; visible: active; sourceComponent: factsComponent }
            }
            ColumnLayout {
              visible: scroller.wide
              Layout.fillWidth: true
              Layout.preferredWidth: 1
              Layout.alignment: Qt.AlignTop
              spacing: 24
              Loader { Layout.fillWidth: true; active: scroller.wide; sourceComponent: rankingComponent }
              Loader { Layout.fillWidth: true; active: scroller.wide; sourceComponent: largestComponent }
              Loader { Layout.fillWidth: true; active: scroller.wide; sourceComponent: factsComponent }
            }
          }
        }
      }
    }
  }

  Component { id: rankingComponent; RankingSection {} }
  Component { id: largestComponent; LargestSection {} }
  Component { id: factsComponent; FactsSection {} }

  // ---- Pieces

  component SectionTitle: RowLayout {
    property string title: ""
    property bool withKey: false
    spacing: 8
    Text {
      Layout.fillWidth: true
      textFormat: Text.PlainText
      text: parent.title
      font: Theme.labelLarge
      color: Theme.onSurfaceVariant
      Accessible.role: Accessible.Heading
      elide: Text.ElideRight
    }
    PhotoVideoKey { visible: parent.withKey }
  }

  component ColorKey: Rectangle {
    implicitWidth: 10
    implicitHeight: 10
    radius: 3
  }

  component PhotoVideoKey: Row {
    spacing: 0
    Accessible.ignored: true
    ColorKey { color: screen.photoColor; anchors.verticalCenter: parent.verticalCenter }
    Item { width: 6; height: 1 }
    Text { text: "Photos"; textFormat: Text.PlainText; font: Theme.labelSmall; color: Theme.onSurfaceVariant }
    Item { width: 12; height: 1 }
    ColorKey { color: screen.videoColor; anchors.verticalCenter: parent.verticalCenter }
    Item { width: 6; height: 1 }
    Text { text: "Videos"; textFormat: Text.PlainText; font: Theme.labelSmall; color: Theme.onSurfaceVariant }
  }

  // A row's tap surface: ink 8 pixels beyond its sides, one node for screen readers.
  component RowInk: Item {
    id: ink
    property var tap: null
    property string readout: ""
    default property alias inside: holder.data
    implicitHeight: holder.childrenRect.height + 12
    Accessible.role: tap ? Accessible.Button : Accessible.StaticText
    Accessible.name: readout
    Rectangle {
      x: -8
      width: parent.width + 16
      height: parent.height
      radius: 8
      color: ink.tap && area.pressed ? Theme.withOpacity(Theme.onSurface, 0.10)
           : ink.tap && area.containsMouse ? Theme.hoverTint : "transparent"
    }
    Item {
      id: holder
      y: 6
      width: parent.width
      height: childrenRect.height
    }
    MouseArea {
      id: area
      anchors.fill: parent
      enabled: ink.tap !== null
      hoverEnabled: enabled
      cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
      onClicked: ink.tap()
    }
  }

  component LinkRow: RowInk {
    property string title: ""
    property string subtitle: ""
    property string route: ""
    readout: title + ", " + subtitle
    tap: () => screen.model.push(route)
    RowLayout {
      width: parent.width
      spacing: 8
      ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text { Layout.fillWidth: true; textFormat: Text.PlainText; text: title; font: Theme.bodyLarge; color: Theme.onSurface; elide: Text.ElideRight }
        Text { Layout.fillWidth: true; textFormat: Text.PlainText; text: subtitle; font: Theme.bodyMedium; color: Theme.onSurfaceVariant; wrapMode: Text.Wrap }
      }
      Icon { name: "chevron_right"; size: 20 }
    }
  }

  component FigureRow: Item {
    property string label: ""
    property string value: ""
    property bool selectable: false
    Layout.fillWidth: true
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight) + 12
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ", " + value
    Text {
      id: labelText
      anchors.left: parent.left
      anchors.verticalCenter: parent.verticalCenter
      width: Math.min(implicitWidth, parent.width * 0.45)
      textFormat: Text.PlainText
      text: label
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      elide: Text.ElideRight
    }
    TextEdit {
      id: valueText
      anchors.right: parent.right
      anchors.verticalCenter: parent.verticalCenter
      width: parent.width - labelText.width - 16
      horizontalAlignment: Text.AlignRight
      textFormat: TextEdit.PlainText
      readOnly: true
      selectByMouse: selectable
      text: value
      font.family: Theme.bodyMedium.family
      font.pixelSize: Theme.bodyMedium.pixelSize
      font.weight: 600
      color: Theme.onSurface
      wrapMode: TextEdit.Wrap
      opacity: value === "" ? 0 : 1
      Behavior on opacity { NumberAnimation { duration: Theme.reducedMotion ? 0 : 180 } }
    }
  }

  component Overview: ColumnLayout {
    property bool wide: false
    spacing: 6
    Text { textFormat: Text.PlainText; text: "In your library"; font: Theme.labelMedium; color: Theme.onSurfaceVariant }
    Text {
      objectName: "storageTotal"
      textFormat: Text.PlainText
      text: screen.model ? screen.model.totalText : ""
      font.family: Theme.headlineSmall.family
      font.pixelSize: Theme.headlineSmall.pixelSize * 1.3
      font.weight: 600
      font.letterSpacing: -0.5
      color: Theme.onSurface
    }
    Text {
      Layout.fillWidth: true
      textFormat: Text.PlainText
      text: screen.model ? screen.model.countsText : ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    Item {
      id: bar
      Layout.fillWidth: true
      Layout.topMargin: 6
      implicitHeight: 20
      Accessible.role: Accessible.Graphic
      Accessible.name: screen.model ? screen.model.barLabel : ""
      readonly property var widths: screen.model ? (screen.model.parts, screen.model.segmentWidths(width)) : []
      readonly property var parts: screen.model ? screen.model.parts : []
      Row {
        spacing: 0
        Repeater {
          model: bar.parts.length
          delegate: Item {
            readonly property real w: bar.widths[index] || 0
            readonly property bool first: index === firstShown()
            readonly property bool last: index === lastShown()
            function firstShown() { for (let i = 0; i < bar.widths.length; ++i) if (bar.widths[i] > 0) return i; return -1 }
            function lastShown() { for (let i = bar.widths.length - 1; i >= 0; --i) if (bar.widths[i] > 0) return i; return -1 }
            width: w > 0 ? w + (last ? 0 : 2) : 0
            height: 20
            visible: w > 0
            Rectangle {
              width: parent.w
              height: 20
              radius: (first || last) ? 4 : 0
              color: screen.model.colorOf(bar.parts[index].role, screen.dark)
              // Square the inner corners of the end parts.
              Rectangle { visible: parent.radius > 0 && !(first && last); width: 4; height: 20; color: parent.color; x: first ? parent.width - 4 : 0 }
            }
          }
        }
      }
    }
    Flow {
      Layout.fillWidth: true
      Layout.topMargin: 10
      spacing: wide ? 40 : 16
      Repeater {
        model: screen.model ? screen.model.parts : []
        delegate: RowInk {
          width: wide ? implicitWidth : (parent.width - 16) / 2
          implicitWidth: cell.implicitWidth
          readout: modelData.readout
          tap: modelData.tappable ? (() => screen.model.tapPart(index)) : null
          RowLayout {
            id: cell
            width: parent.width
            spacing: 8
            ColorKey { color: screen.model.colorOf(modelData.role, screen.dark); Layout.alignment: Qt.AlignTop; Layout.topMargin: 4 }
            ColumnLayout {
              spacing: 0
              Layout.fillWidth: !wide
              Text { Layout.fillWidth: true; textFormat: Text.PlainText; text: modelData.label; font: Theme.bodySmall; color: Theme.onSurfaceVariant }
              Text { Layout.fillWidth: true; textFormat: Text.PlainText; text: modelData.size; font.family: Theme.bodyMedium.family; font.pixelSize: Theme.bodyMedium.pixelSize; font.weight: 600; color: Theme.onSurface }
            }
            Icon { visible: modelData.tappable; name: "chevron_right"; size: 18 }
          }
        }
      }
    }
  }

  component YearSection: ColumnLayout {
    spacing: 12
    SectionTitle { Layout.fillWidth: true; title: "By year"; withKey: true }
    ColumnLayout {
      id: chart
      objectName: "storageYearChart"
      Layout.fillWidth: true
      spacing: 0
      visible: years.length > 0
      readonly property var years: screen.model ? screen.model.years : []
      readonly property var readout: screen.model ? screen.model.readout : ({})
      readonly property real colWidth: screen.model ? (years, screen.model.columnWidth(width)) : 0

      RowInk {
        Layout.fillWidth: true
        tap: chart.readout.hasFiles ? (() => screen.model.openShownYear()) : null
        Accessible.ignored: true
        RowLayout {
          width: parent.width
          spacing: 10
          Text { textFormat: Text.PlainText; text: chart.readout.year !== undefined ? String(chart.readout.year) : ""; font.family: Theme.titleSmall.family; font.pixelSize: Theme.titleSmall.pixelSize; font.weight: 600; color: Theme.onSurface }
          Text { Layout.fillWidth: true; textFormat: Text.PlainText; text: chart.readout.text || ""; font: Theme.bodyMedium; color: Theme.onSurfaceVariant; wrapMode: Text.Wrap; maximumLineCount: 4; elide: Text.ElideRight }
          Icon { visible: chart.readout.hasFiles === true; name: "chevron_right"; size: 20 }
        }
      }
      Item {
        id: plot
        Layout.fillWidth: true
        Layout.topMargin: 12
        implicitHeight: 168
        // Grid under the columns.
        Repeater {
          model: [0, 83.5, 167]
          delegate: Rectangle { x: 48; y: modelData; width: plot.width - 48; height: 1; color: Theme.outline; opacity: index === 2 ? 1 : 0.5 }
        }
        Text { x: 0; y: 0; width: 40; horizontalAlignment: Text.AlignRight; textFormat: Text.PlainText; text: screen.model ? screen.model.gridTop : ""; font: Theme.labelSmall; fontSizeMode: Text.HorizontalFit; minimumPixelSize: 6; color: Theme.onSurfaceVariant; wrapMode: Text.Wrap; maximumLineCount: 2 }
        Text { x: 0; y: 77; width: 40; horizontalAlignment: Text.AlignRight; textFormat: Text.PlainText; text: screen.model ? screen.model.gridMiddle : ""; font: Theme.labelSmall; fontSizeMode: Text.HorizontalFit; minimumPixelSize: 6; color: Theme.onSurfaceVariant; wrapMode: Text.Wrap; maximumLineCount: 2 }
        Repeater {
          model: chart.years
          delegate: Item {
            id: col
            readonly property var bars: (chart.years, screen.model.column(index, chart.colWidth))
            x: 48 + index * chart.colWidth
            width: chart.colWidth
            height: 168
            Accessible.role: modelData.hasFiles ? Accessible.Button : Accessible.StaticText
            Accessible.name: modelData.label
            Rectangle {
              anchors.fill: parent
              anchors.bottomMargin: 1
              radius: 4
              color: Theme.withOpacity(Theme.onSurface, 0.06)
              opacity: modelData.shown ? 1 : 0
              Behavior on opacity { NumberAnimation { duration: Theme.reducedMotion ? 0 : 120; easing.type: Easing.OutCubic } }
            }
            Rectangle {
              visible: col.bars.photo > 0
              x: (col.width - col.bars.barWidth) / 2
              width: col.bars.barWidth
              height: col.bars.photo
              y: 167 - height
              radius: col.bars.video > 0 ? 0 : Math.min(4, height / 2)
              color: screen.photoColor
            }
            Rectangle {
              visible: col.bars.video > 0
              x: (col.width - col.bars.barWidth) / 2
              width: col.bars.barWidth
              height: col.bars.video
              y: 167 - col.bars.photo - (col.bars.photo > 0 ? 2 : 0) - height
              radius: Math.min(4, height / 2)
              color: screen.videoColor
            }
            MouseArea {
              anchors.fill: parent
              hoverEnabled: true
              onEntered: screen.model.selectYear(modelData.year)
              onClicked: screen.model.tapYear(modelData.year)
            }
          }
        }
        DragHandler {
          target: null
          xAxis.enabled: true
          yAxis.enabled: false
          onCentroidChanged: {
            if (!active) return
            const i = screen.model.scrubIndex(centroid.position.x, chart.colWidth)
            if (i >= 0) screen.model.selectYear(chart.years[i].year)
          }
        }
      }
      Item {
        id: axis
        Layout.fillWidth: true
        Layout.topMargin: 6
        implicitHeight: 16
        Accessible.ignored: true
        readonly property int step: screen.model ? screen.model.axisStep(chart.colWidth, 40) : 1
        Repeater {
          model: chart.years
          delegate: Text {
            visible: modelData.year % axis.step === 0
            x: 48 + (index + 0.5) * chart.colWidth - 20
            width: 40
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: String(modelData.year)
            font: Theme.labelSmall
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
            maximumLineCount: 2
          }
        }
      }
      Text {
        Layout.fillWidth: true
        Layout.topMargin: 8
        visible: text !== ""
        textFormat: Text.PlainText
        text: screen.model ? screen.model.undatedText : ""
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
    }
  }

  component RankingSection: ColumnLayout {
    spacing: 8
    SectionTitle { Layout.fillWidth: true; title: "By folder"; withKey: true }
    Text {
      visible: screen.model && screen.model.ranks.length === 0
      textFormat: Text.PlainText
      text: "No folders yet."
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
    Repeater {
      model: screen.model ? screen.model.ranks : []
      delegate: RowInk {
        objectName: "storageRank" + index
        Layout.fillWidth: true
        readout: modelData.readout
        tap: modelData.tappable ? (() => screen.model.tapRank(index)) : null
        ColumnLayout {
          width: parent.width
          spacing: 6
          RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text { Layout.fillWidth: true; textFormat: Text.PlainText; text: modelData.label; font: Theme.bodyLarge; color: Theme.onSurface; maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight }
            Text { textFormat: Text.PlainText; text: modelData.count; font: Theme.bodySmall; color: Theme.onSurfaceVariant }
            Text { textFormat: Text.PlainText; text: modelData.size; font.family: Theme.bodyMedium.family; font.pixelSize: Theme.bodyMedium.pixelSize; font.weight: 600; color: Theme.onSurface }
          }
          Item {
            id: rankBar
            Layout.fillWidth: true
            implicitHeight: 8
            readonly property var parts: (screen.model.ranks, screen.model.rankBar(index, width))
            Rectangle { visible: rankBar.parts.photo > 0; width: rankBar.parts.photo; height: 8; radius: rankBar.parts.video > 0 ? 0 : 4; color: screen.photoColor }
            Rectangle { visible: rankBar.parts.video > 0; x: rankBar.parts.photo > 0 ? rankBar.parts.photo + 2 : 0; width: rankBar.parts.video; height: 8; radius: 4; color: screen.videoColor }
          }
        }
      }
    }
    RowInk {
      objectName: "storageRankFold"
      Layout.fillWidth: true
      visible: screen.model && screen.model.foldText !== ""
      readout: "Show " + (screen.model ? screen.model.foldText : "")
      tap: () => screen.model.expandRanks()
      Text { width: parent.width; textFormat: Text.PlainText; text: screen.model ? screen.model.foldText : ""; font.family: Theme.bodyMedium.family; font.pixelSize: Theme.bodyMedium.pixelSize; font.weight: 600; color: Theme.onSurface }
    }
    Text {
      Layout.fillWidth: true
      textFormat: Text.PlainText
      text: "A file in several albums counts once."
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
  }

  component LargestSection: ColumnLayout {
    spacing: 4
    SectionTitle { Layout.fillWidth: true; title: "Largest files" }
    Text {
      visible: screen.model && screen.model.largest.length === 0
      textFormat: Text.PlainText
      text: "Nothing to show yet."
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
    Repeater {
      model: screen.model ? screen.model.largest : []
      delegate: RowInk {
        Layout.fillWidth: true
        readout: modelData.readout
        tap: () => screen.model.openLargest(index)
        RowLayout {
          width: parent.width
          spacing: 12
          Rectangle {
            implicitWidth: 48
            implicitHeight: 48
            radius: 8
            color: Theme.surfaceContainerHigh
            Loader {
              anchors.fill: parent
              readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("StorageThumb") : ""
              active: url !== ""
              source: url
              onLoaded: { item.fileId = modelData.id; item.radius = 8 }
            }
            Rectangle {
              visible: modelData.isVideo
              x: 4; y: parent.height - height - 4
              width: 18; height: 18; radius: 9
              color: Theme.withOpacity(Theme.viewerBackdrop, 0.6)
              Icon { anchors.centerIn: parent; name: "play_arrow"; size: 14; color: Theme.onViewer }
            }
          }
          ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            MiddleText { Layout.fillWidth: true; fullText: modelData.name; tail: 14; font: Theme.bodyLarge; color: Theme.onSurface }
            Text { Layout.fillWidth: true; textFormat: Text.PlainText; text: modelData.description; font: Theme.bodySmall; color: Theme.onSurfaceVariant; maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight }
          }
          Text { textFormat: Text.PlainText; text: modelData.size; font.family: Theme.bodyMedium.family; font.pixelSize: Theme.bodyMedium.pixelSize; font.weight: 600; color: Theme.onSurface }
        }
      }
    }
    RowInk {
      objectName: "storageEverything"
      Layout.fillWidth: true
      readout: "Everything by size, Files included"
      tap: () => screen.model.openEverything()
      RowLayout {
        width: parent.width
        Text { Layout.fillWidth: true; textFormat: Text.PlainText; text: "Everything by size, Files included"; font.family: Theme.bodyMedium.family; font.pixelSize: Theme.bodyMedium.pixelSize; font.weight: 600; color: Theme.onSurface }
        Icon { name: "chevron_right"; size: 20 }
      }
    }
  }

  component MakeRoomSection: ColumnLayout {
    spacing: 4
    SectionTitle { Layout.fillWidth: true; title: "Make room" }
    Repeater {
      model: screen.model ? screen.model.makeRoom : []
      delegate: LinkRow { Layout.fillWidth: true; title: modelData.title; subtitle: modelData.subtitle; route: modelData.route }
    }
  }

  component FactsSection: ColumnLayout {
    spacing: 0
    SectionTitle { Layout.fillWidth: true; Layout.bottomMargin: 4; title: "Facts" }
    Repeater {
      model: screen.model ? screen.model.facts : []
      delegate: FigureRow { label: modelData.label; value: modelData.value; selectable: modelData.selectable }
    }
  }

  component DeviceSection: ColumnLayout {
    spacing: 4
    SectionTitle { Layout.fillWidth: true; title: "On this device" }
    FigureRow { label: "Thumbnail cache"; value: screen.model ? screen.model.thumbnailCache : "" }
    FigureRow { label: "Originals cache"; value: screen.model ? screen.model.originalsCache : "" }
    RowLayout {
      Layout.fillWidth: true
      spacing: 12
      Text {
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        textFormat: Text.PlainText
        text: "Clearing drops both. Thumbnails come back as you scroll, originals when you open them."
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
      AppButton {
        objectName: "storageClearCache"
        variant: "outlined"
        text: "Clear cache"
        onClicked: Dialogs.confirmDialog(screen, {title: "Clear the cache?", text: screen.model.clearCacheText,
                                                  confirmLabel: "Clear"},
                                         (yes) => { if (yes && screen.model) screen.model.clearCache() })
      }
    }
    Reveal {
      Layout.fillWidth: true
      shown: screen.model !== null && screen.model.freeUp.title !== undefined
      LinkRow {
        objectName: "storageFreeUp"
        width: parent.width
        title: screen.model && screen.model.freeUp.title !== undefined ? screen.model.freeUp.title : ""
        subtitle: screen.model && screen.model.freeUp.subtitle !== undefined ? screen.model.freeUp.subtitle : ""
        route: screen.model && screen.model.freeUp.route !== undefined ? screen.model.freeUp.route : ""
      }
    }
    LinkRow { Layout.fillWidth: true; title: "Clean up"; subtitle: "Originals the library removed"; route: "/settings/cleanup" }
  }
}
