import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// What a screen shows while this device has not loaded the library from the home yet.
Item {
  id: view
  property QtObject model: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("LibraryArrivingView") : null
  objectName: "libraryArrivingView"
  onModelChanged: if (model) model.prepare()
  Component.onCompleted: if (model) model.prepare()

  Flickable {
    anchors.fill: parent
    contentWidth: width
    contentHeight: Math.max(height, switcher.implicitHeight + 48)
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    FadeSwitcher {
      id: switcher
      width: Math.min(420, parent.width - 32)
      anchors.centerIn: parent
      key: view.model ? view.model.state : ""
      duration: Theme.fadeMs
      component: Component {
        ColumnLayout {
          width: switcher.width
          spacing: 8
          Icon {
            Layout.alignment: Qt.AlignHCenter
            name: view.model && view.model.state === "unreachable" ? "cloud_off" : "cloud_download"
            size: 48
            color: Theme.onSurfaceVariant
          }
          Text {
            objectName: "arrivingTitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: view.model ? view.model.title : ""
            font: Theme.titleMedium
            color: Theme.onSurface
            wrapMode: Text.Wrap
          }
          Text {
            textFormat: Text.PlainText
            visible: text !== ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: view.model ? view.model.detail : ""
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
          }
          AppProgress {
            visible: view.model !== null && view.model.fraction >= 0
            Layout.fillWidth: true
            Layout.topMargin: 8
            value: view.model ? view.model.fraction : -1
          }
          AppButton {
            objectName: "arrivingTryAgain"
            visible: view.model !== null && view.model.tryAgain
            enabled: view.model !== null && view.model.tryAgainEnabled
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            variant: "outlined"
            text: "Try again"
            onClicked: view.model.retry()
          }
        }
      }
    }
  }
}
