import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The sync section of the activity page: how the last sync went or what runs now, what waits, the
// devices a catch-up reads from, the problem of the last round, and "Sync now"; the library check below.
Item {
  id: section
  property QtObject model: null
  property real pagePadding: 16
  property real topInset: 0
  readonly property bool shown: model !== null && model.shown
  objectName: "syncDetails"
  visible: shown
  implicitWidth: column.implicitWidth
  implicitHeight: shown ? column.implicitHeight + topInset : 0
  clip: true
  Behavior on implicitHeight { NumberAnimation { duration: Theme.motion(200); easing.type: Easing.InOutCubic } }

  ColumnLayout {
    id: column
    y: section.topInset
    width: section.width
    spacing: 0

    SectionHeader {
      Layout.fillWidth: true
      inset: section.pagePadding
      title: "Sync"
    }
    FadeSwitcher {
      objectName: "syncStatusSwitcher"
      Layout.fillWidth: true
      Layout.leftMargin: section.pagePadding
      Layout.rightMargin: section.pagePadding - 12
      key: section.model ? section.model.statusKey : ""
      component: Text {
        objectName: "syncStatusLine"
        textFormat: Text.PlainText
        width: parent ? parent.width : 0
        text: section.model ? section.model.statusLine : ""
        font: Theme.bodyLarge
        color: Theme.onSurface
        wrapMode: Text.Wrap
      }
    }
    Text {
      objectName: "syncResumedNote"
      textFormat: Text.PlainText
      Layout.fillWidth: true
      Layout.leftMargin: section.pagePadding
      Layout.rightMargin: section.pagePadding - 12
      Layout.topMargin: 4
      visible: text !== ""
      text: section.model ? section.model.resumedNote : ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    AppProgress {
      objectName: "syncProgress"
      Layout.fillWidth: true
      Layout.leftMargin: section.pagePadding
      Layout.rightMargin: section.pagePadding - 12
      Layout.topMargin: 8
      visible: section.model !== null && section.model.running && section.model.fraction >= 0
      value: section.model ? section.model.fraction : -1
    }
    Repeater {
      model: section.model ? section.model.smallLines : []
      delegate: Text {
        required property string modelData
        objectName: "syncSmallLine"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Layout.leftMargin: section.pagePadding
        Layout.rightMargin: section.pagePadding - 12
        Layout.topMargin: 4
        text: modelData
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
    }
    Repeater {
      model: section.model ? section.model.devices : []
      delegate: RowLayout {
        required property var modelData
        objectName: "syncDeviceLine"
        Layout.fillWidth: true
        Layout.leftMargin: section.pagePadding
        Layout.rightMargin: section.pagePadding - 12
        Layout.topMargin: 4
        spacing: 12
        Text {
          objectName: "syncDeviceName"
          textFormat: Text.PlainText
          Layout.fillWidth: true
          text: modelData.name
          font: Theme.bodySmall
          color: Theme.onSurface
          wrapMode: Text.Wrap
          maximumLineCount: 2
          elide: Text.ElideRight
        }
        Text {
          textFormat: Text.PlainText
          text: modelData.batches
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
        }
      }
    }
    Rectangle {
      objectName: "syncProblem"
      Layout.fillWidth: true
      Layout.leftMargin: section.pagePadding
      Layout.rightMargin: section.pagePadding - 12
      Layout.topMargin: 8
      visible: section.model !== null && section.model.problem !== ""
      radius: 12
      color: Theme.errorContainer
      implicitHeight: problemRow.implicitHeight + 24
      RowLayout {
        id: problemRow
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Icon {
          Layout.alignment: Qt.AlignTop
          name: "cloud_off"
          size: 20
          color: Theme.onErrorContainer
        }
        TextEdit {
          objectName: "syncProblemText"
          Layout.fillWidth: true
          textFormat: TextEdit.PlainText
          readOnly: true
          selectByMouse: true
          wrapMode: TextEdit.Wrap
          text: section.model ? section.model.problem : ""
          font: Theme.bodyMedium
          color: Theme.onErrorContainer
        }
      }
    }
    AppButton {
      objectName: "syncNow"
      Layout.leftMargin: section.pagePadding - 8
      Layout.topMargin: 4
      visible: section.model !== null && section.model.offerSyncNow
      text: "Sync now"
      onClicked: section.model.syncNow()
    }
    // The library check, found by name: its own feature provides it.
    Loader {
      id: healthSection
      objectName: "syncHealthSection"
      Layout.fillWidth: true
      Layout.topMargin: 16
      readonly property QtObject healthModel: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("HealthDetails") : null
      readonly property string healthUrl: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("HealthDetails") : ""
      active: healthModel !== null && healthUrl !== ""
      source: active ? healthUrl : ""
      visible: item !== null && healthModel.shown
      Layout.preferredHeight: visible ? item.implicitHeight : 0
      onLoaded: {
        item.pagePadding = Qt.binding(() => section.pagePadding)
        item.model = Qt.binding(() => healthSection.healthModel)
      }
    }
  }
}
