import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.Calendar

// "Calendar": the years newest first, each with its months as cover tiles and its empty months as
// pills; a bar of years at the right edge jumps between them. All state lives in the model.
Rectangle {
  id: screen
  objectName: "calendarScreen"
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  color: Theme.surface

  // A month opens as a page of its own on this navigator, growing out of its tile when it has one (the
  // month left open last time comes back without one). Closing it by going back forgets it; leaving the
  // calendar with it open does not.
  function openMonth(year, month, tag) {
    const calendar = model
    const monthModel = calendar.openMonth(year, month)
    const host = PageRoutes.pushRouteWithContainer(screen, monthPage, tag, {model: monthModel})
    if (!host) {
      calendar.monthClosed(monthModel)
      return
    }
    host.closedWith.connect(function() { if (host.closing) calendar.monthClosed(monthModel) })
  }
  Component {
    id: monthPage
    MonthView {}
  }

  property bool restoreTried: false
  function restoreMonth() {
    if (restoreTried || !model) return
    restoreTried = true
    // After the first frame, and only while the list is still the page on top (a page that is not,
    // or is closing, is disabled; one that is fading in may not be visible yet).
    Qt.callLater(function() {
      if (!screen || !screen.model || !screen.enabled) return
      const month = screen.model.restoredMonth()
      if (month) screen.openMonth(month.year, month.month, "")
    })
  }
  Component.onCompleted: restoreMonth()
  onModelChanged: restoreMonth()

  Text {
    id: title
    x: 16
    height: 56
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    text: "Calendar"
    font: Theme.titleLarge
    color: Theme.onSurface
  }

  AppSpinner {
    anchors.centerIn: parent
    visible: !screen.model || screen.model.phase === "loading"
  }
  EmptyState {
    anchors.centerIn: parent
    visible: screen.model && screen.model.phase === "empty"
    iconName: "calendar_month"
    title: "No dated photos yet"
    text: "Every photo shows up here on the day it was taken."
  }
  EmptyState {
    anchors.centerIn: parent
    visible: screen.model && screen.model.phase === "failed"
    iconName: "error_outline"
    title: "Could not load the calendar"
    text: "The local index could not be read."
    action: AppButton {
      objectName: "calendarRetry"
      text: "Try again"
      variant: "outlined"
      onClicked: screen.model.retry()
    }
  }

  Item {
    id: body
    anchors.top: title.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.model && screen.model.phase === "list"
    opacity: visible ? 1 : 0
    Behavior on opacity { enabled: !Theme.reducedMotion; NumberAnimation { duration: Theme.motion(180) } }
    // The measures follow the width, the text scale and the pixel ratio, and a model given late.
    readonly property var viewport: screen.model ? [width, Theme.textScale, Screen.devicePixelRatio] : []
    onViewportChanged: if (screen.model) screen.model.setViewport(width, Theme.textScale, Screen.devicePixelRatio)

    function jumpTo(index, animate) {
      const target = screen.model.yearOffset(index)
      if (target < 0) return
      const limit = Math.max(0, yearList.contentHeight - yearList.height)
      const y = Math.min(Math.max(0, target), limit)
      if (animate && !Theme.reducedMotion) {
        scrollAnimation.to = y
        scrollAnimation.restart()
      } else {
        yearList.contentY = y
      }
    }

    NumberAnimation {
      id: scrollAnimation
      target: yearList
      property: "contentY"
      duration: Theme.motion(200)
      easing.type: Easing.OutCubic
    }

    ListView {
      id: yearList
      objectName: "calendarYears"
      anchors.fill: parent
      anchors.rightMargin: screen.model && screen.model.showBar ? 40 : 0
      clip: true
      focus: true
      boundsBehavior: Flickable.StopAtBounds
      model: screen.model ? screen.model.years : []
      readonly property int current: screen.model ? screen.model.currentYearIndex(contentY) : 0
      footer: Item { height: 24; width: 1 }
      section.property: "year"
      section.labelPositioning: ViewSection.CurrentLabelAtStart | ViewSection.InlineLabels
      section.delegate: Rectangle {
        required property string section
        objectName: "yearHeader" + section
        width: yearList.width
        height: screen.model ? screen.model.headerHeight : 0
        color: Theme.surface
        Accessible.role: Accessible.Heading
        Accessible.name: section
        Row {
          x: screen.model ? screen.model.inset : 0
          anchors.bottom: parent.bottom
          anchors.bottomMargin: 8
          spacing: 12
          Text {
            id: yearText
            textFormat: Text.PlainText
            text: section
            font.family: Theme.titleLarge.family
            font.pixelSize: 24 * Theme.textScale
            color: Theme.onSurface
          }
          Text {
            anchors.baseline: yearText.baseline
            textFormat: Text.PlainText
            text: {
              const years = screen.model ? screen.model.years : []
              for (let i = 0; i < years.length; ++i) if (String(years[i].year) === section) return years[i].countLabel
              return ""
            }
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            elide: Text.ElideRight
          }
        }
      }
      delegate: Item {
        id: yearBody
        required property var modelData
        required property int index
        width: yearList.width
        height: modelData.bodyHeight
        Flow {
          id: monthFlow
          x: screen.model ? screen.model.inset : 0
          y: 4
          width: screen.model ? screen.model.contentWidth : 0
          spacing: 8
          Repeater {
            model: yearBody.modelData.months
            delegate: CoverCell {
              required property var modelData
              objectName: "monthTile" + yearBody.modelData.year + "-" + modelData.month
              width: screen.model.tile
              height: screen.model.tile
              coverId: modelData.coverId
              cacheSize: screen.model.decodeSize
              label: modelData.label
              autofocus: modelData.autofocus
              tag: "month:" + yearBody.modelData.year + ":" + modelData.month
              onTapped: screen.openMonth(yearBody.modelData.year, modelData.month, tag)
              Column {
                x: 10
                width: parent.width - 20
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                Text {
                  width: parent.width
                  textFormat: Text.PlainText
                  text: modelData.shortName
                  font.family: Theme.titleMedium.family
                  font.pixelSize: Theme.titleMedium.pixelSize
                  font.bold: true
                  color: "white"
                  wrapMode: Text.Wrap
                  maximumLineCount: 2
                  elide: Text.ElideRight
                }
                Text {
                  width: parent.width
                  textFormat: Text.PlainText
                  text: String(modelData.count)
                  font: Theme.bodySmall
                  color: "white"
                }
              }
            }
          }
        }
        ListView {
          objectName: "emptyMonths" + yearBody.modelData.year
          visible: yearBody.modelData.emptyMonths.length > 0
          x: screen.model ? screen.model.inset : 0
          y: monthFlow.y + monthFlow.height + 8
          width: screen.model ? screen.model.contentWidth : 0
          height: screen.model ? screen.model.labelHeight : 0
          orientation: ListView.Horizontal
          spacing: 6
          interactive: contentWidth > width
          model: yearBody.modelData.emptyMonths
          delegate: Rectangle {
            required property var modelData
            height: ListView.view.height
            width: pillText.implicitWidth + 20
            radius: height / 2
            color: Theme.surfaceContainerHigh
            Accessible.name: modelData.label
            Text {
              id: pillText
              anchors.centerIn: parent
              textFormat: Text.PlainText
              text: modelData.shortName
              font: Theme.labelSmall
              color: Theme.onSurfaceVariant
              opacity: 0.7
            }
          }
        }
      }
      onContentYChanged: if (screen.model) screen.model.rememberOffset(contentY)
      Component.onCompleted: if (screen.model) contentY = screen.model.savedOffset
      Keys.onPressed: (event) => {
        if (!screen.model) return
        const count = screen.model.years.length
        let target = -2
        if (event.key === Qt.Key_PageUp) target = current - 1
        else if (event.key === Qt.Key_PageDown) target = current + 1
        else if (event.key === Qt.Key_Home) target = 0
        else if (event.key === Qt.Key_End) target = count - 1
        if (target === -2) return
        event.accepted = true
        body.jumpTo(target, true)
      }
      ScrollBar.vertical: AppScrollBar {}
    }

    Item {
      id: jumpBar
      objectName: "jumpBar"
      visible: screen.model && screen.model.showBar
      anchors.right: parent.right
      width: 40
      height: parent.height
      Accessible.name: "Jump to year"
      readonly property int count: screen.model ? screen.model.years.length : 0
      readonly property int step: screen.model ? screen.model.jumpBarStep(height, Theme.textScale) : 1
      Repeater {
        model: jumpBar.step > 0 ? Math.ceil(jumpBar.count / jumpBar.step) : 0
        delegate: Text {
          required property int index
          objectName: "jumpLabel" + index
          y: index * jumpBar.step / Math.max(1, jumpBar.count) * jumpBar.height
          width: 40
          horizontalAlignment: Text.AlignHCenter
          textFormat: Text.PlainText
          fontSizeMode: Text.HorizontalFit
          minimumPixelSize: 6
          text: screen.model ? String(screen.model.years[index * jumpBar.step].year) : ""
          font.pixelSize: 11 * Theme.textScale
          font.bold: Math.floor(yearList.current / jumpBar.step) === index
          color: font.bold ? Theme.primary : Theme.onSurfaceVariant
        }
      }
      MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onPressed: (mouse) => body.jumpTo(screen.model.jumpBarIndexAt(mouse.y, jumpBar.height), true)
        onPositionChanged: (mouse) => {
          if (pressed) body.jumpTo(screen.model.jumpBarIndexAt(mouse.y, jumpBar.height), false)
        }
      }
    }
  }
}
