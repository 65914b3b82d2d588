import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.Calendar
import Ombrel.Timeline
import Ombrel.TimelineBars

// One month as a page of its own: the weekday letters, a square per day with its cover and count, and
// the steps to the months with photos before and after. All state lives in the model.
Rectangle {
  id: view
  objectName: "monthView"
  property QtObject model: null
  color: Theme.surface
  focus: true
  Component.onCompleted: forceActiveFocus()

  function close() { PageRoutes.pop(view) }

  // A day opens exactly the photos its cell counted, on the clocks where they were taken.
  function openDay(day, tag) {
    PageRoutes.pushRouteWithContainer(view, dayPage, tag, {
      model: FeatureScreens.modelOf("TimelineScreen"),
      routePage: {key: PageRoutes.nextKey(),
                  args: {scope: "files", ids: view.model.dayIds(day), title: view.model.dayTitle(day)}}
    })
  }
  Component {
    id: dayPage
    TimelineScreen {
      id: dayScreen
      canGoBack: true
      onBack: PageRoutes.pop(dayScreen)
    }
  }

  Keys.onPressed: (event) => {
    if (!view.model) return
    if (event.key === Qt.Key_PageUp) { view.model.step(-1); event.accepted = true }
    else if (event.key === Qt.Key_PageDown) { view.model.step(1); event.accepted = true }
    else if (event.key === Qt.Key_T) { view.model.goToday(); event.accepted = true }
    else if (event.key === Qt.Key_Escape) { view.close(); event.accepted = true }
  }

  Row {
    id: bar
    x: 8
    height: 56
    spacing: 4
    BarIconButton {
      objectName: "monthBack"
      anchors.verticalCenter: parent.verticalCenter
      iconName: "arrow_back"
      tooltip: "Back (Esc)"
      onClicked: view.close()
    }
    // The month's name cross-fades when the month changes.
    Item {
      anchors.verticalCenter: parent.verticalCenter
      width: Math.max(120, view.width - 200)
      height: 40
      FadeSwitcher {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        key: view.model ? view.model.title : ""
        duration: Theme.stateMs
        component: Text {
          objectName: "monthTitle"
          width: parent ? parent.width : 0
          textFormat: Text.PlainText
          text: view.model ? view.model.title : ""
          font: Theme.titleLarge
          color: Theme.onSurface
          fontSizeMode: Text.HorizontalFit
          minimumPixelSize: 10
          elide: Text.ElideRight
        }
      }
    }
    BarIconButton {
      objectName: "previousMonth"
      anchors.verticalCenter: parent.verticalCenter
      iconName: "chevron_left"
      tooltip: "Previous month (Page Up)"
      enabled: view.model && view.model.canPrevious
      onClicked: view.model.step(-1)
    }
    BarIconButton {
      objectName: "nextMonth"
      anchors.verticalCenter: parent.verticalCenter
      iconName: "chevron_right"
      tooltip: "Next month (Page Down)"
      enabled: view.model && view.model.canNext
      onClicked: view.model.step(1)
    }
    BarIconButton {
      objectName: "todayMonth"
      anchors.verticalCenter: parent.verticalCenter
      iconName: "today"
      tooltip: "Today (T)"
      enabled: view.model && !view.model.isCurrentMonth
      onClicked: view.model.goToday()
    }
  }

  Flickable {
    anchors.top: bar.bottom
    anchors.bottom: parent.bottom
    width: parent.width
    contentHeight: body.height + 24
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Column {
      id: body
      // Each month fades in over the last.
      property string shown: view.model ? view.model.year + "-" + view.model.month : ""
      onShownChanged: { opacity = 0; bodyFade.restart() }
      NumberAnimation { id: bodyFade; target: body; property: "opacity"; to: 1; duration: Theme.fadeMs }
      width: Math.min(900, view.width - 32)
      x: (view.width - width) / 2
      spacing: 8
      readonly property real cell: (width - 24) / 7
      readonly property bool counts: view.model ? view.model.showsCounts(width, Theme.textScale) : false

      Text {
        objectName: "monthSummary"
        textFormat: Text.PlainText
        text: view.model ? view.model.summary : ""
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
      Row {
        spacing: 4
        Repeater {
          model: view.model ? view.model.weekdayLetters : []
          delegate: Text {
            required property var modelData
            width: body.cell
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: modelData
            font: Theme.labelSmall
            color: Theme.onSurfaceVariant
          }
        }
      }
      Grid {
        objectName: "dayGrid"
        columns: 7
        spacing: 4
        Repeater {
          model: view.model ? view.model.cells : []
          delegate: Item {
            id: dayCell
            required property var modelData
            objectName: modelData.day > 0 ? "day" + modelData.day : ""
            width: body.cell
            height: body.cell
            Text {
              visible: dayCell.modelData.day > 0 && !dayCell.modelData.hasPhotos
              x: 6
              y: 3
              textFormat: Text.PlainText
              text: String(dayCell.modelData.day)
              font.family: Theme.labelLarge.family
              font.pixelSize: Theme.labelLarge.pixelSize
              font.bold: dayCell.modelData.isToday === true
              color: dayCell.modelData.isToday ? Theme.primary : Theme.onSurfaceVariant
              opacity: dayCell.modelData.isToday ? 1 : 0.5
              Accessible.name: dayCell.modelData.label || ""
            }
            Loader {
              anchors.fill: parent
              active: dayCell.modelData.hasPhotos === true
              sourceComponent: CoverCell {
                coverId: dayCell.modelData.coverId
                cacheSize: Math.ceil(body.cell * Screen.devicePixelRatio)
                label: dayCell.modelData.label
                shadeFromTop: true
                highlighted: dayCell.modelData.isToday
                tag: "day:" + view.model.year + ":" + view.model.month + ":" + dayCell.modelData.day
                onTapped: view.openDay(dayCell.modelData.day, tag)
                Text {
                  x: 6
                  y: 3
                  textFormat: Text.PlainText
                  text: String(dayCell.modelData.day)
                  font.family: Theme.labelLarge.family
                  font.pixelSize: Theme.labelLarge.pixelSize
                  font.bold: true
                  color: "white"
                }
                PhotoPill {
                  visible: body.counts
                  anchors.right: parent.right
                  anchors.bottom: parent.bottom
                  anchors.margins: 4
                  text: String(dayCell.modelData.count)
                }
              }
            }
          }
        }
      }
    }
  }
}
