import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.Calendar
import Ombrel.Timeline

// One month as a day grid: the weekday letters, a square per day with its cover and count, and the
// steps to the months with photos before and after. All state lives in the model.
Rectangle {
  id: view
  objectName: "monthView"
  property QtObject model: null
  signal closed()
  color: Theme.surface
  focus: true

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
    else if (event.key === Qt.Key_Escape) { view.closed(); event.accepted = true }
  }

  Row {
    id: bar
    x: 8
    height: 56
    spacing: 4
    AppButton {
      objectName: "monthBack"
      anchors.verticalCenter: parent.verticalCenter
      text: "Back"
      onClicked: view.closed()
    }
    Text {
      objectName: "monthTitle"
      anchors.verticalCenter: parent.verticalCenter
      width: Math.max(120, view.width - 420)
      textFormat: Text.PlainText
      text: view.model ? view.model.title : ""
      font: Theme.titleLarge
      color: Theme.onSurface
      fontSizeMode: Text.HorizontalFit
      minimumPixelSize: 10
    }
    AppButton {
      objectName: "previousMonth"
      anchors.verticalCenter: parent.verticalCenter
      text: "Previous month"
      enabled: view.model && view.model.canPrevious
      ToolTip.text: "Previous month (Page Up)"
      onClicked: view.model.step(-1)
    }
    AppButton {
      objectName: "nextMonth"
      anchors.verticalCenter: parent.verticalCenter
      text: "Next month"
      enabled: view.model && view.model.canNext
      ToolTip.text: "Next month (Page Down)"
      onClicked: view.model.step(1)
    }
    AppButton {
      objectName: "todayMonth"
      anchors.verticalCenter: parent.verticalCenter
      text: "Today"
      enabled: view.model && !view.model.isCurrentMonth
      ToolTip.text: "Today (T)"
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
                Rectangle {
                  visible: body.counts
                  anchors.right: parent.right
                  anchors.bottom: parent.bottom
                  anchors.margins: 4
                  radius: 4
                  color: Theme.scrim
                  width: countText.implicitWidth + 8
                  height: countText.implicitHeight + 4
                  Text {
                    id: countText
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: String(dayCell.modelData.count)
                    font: Theme.labelSmall
                    color: Theme.onFloating
                  }
                }
              }
            }
          }
        }
      }
    }
  }
}
