import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// "What lives here": everything, or the albums and folders kept here and what was kept by hand.
ColumnLayout {
  id: section
  property var contents: ({})
  signal collectionTapped(string id, string name)
  signal chooseTapped()
  spacing: 0

  AppRow {
    objectName: "everythingRow"
    visible: section.contents.everythingShown === true
    Layout.fillWidth: true
    iconName: "all_inclusive"
    title: section.contents.everything ? section.contents.everything.title : ""
    subtitle: section.contents.everything ? section.contents.everything.subtitle : ""
    subtitleLines: 2
  }
  Repeater {
    model: section.contents.elsewhere || []
    delegate: AppRow {
      required property var modelData
      Layout.fillWidth: true
      iconName: modelData.icon
      title: modelData.title
      subtitle: modelData.subtitle
      subtitleLines: 2
      tap: () => section.collectionTapped(modelData.collectionId, modelData.title)
    }
  }
  ColumnLayout {
    objectName: "nothingLivesHere"
    visible: section.contents.nothingHere === true
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    Layout.topMargin: 4
    Layout.bottomMargin: 8
    spacing: 4
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      text: section.contents.nothingTitle || ""
      font: Theme.titleSmall
      color: Theme.onSurface
      wrapMode: Text.Wrap
    }
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      text: section.contents.nothingText || ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
  }
  Repeater {
    model: section.contents.keptHere || []
    delegate: AppRow {
      required property var modelData
      Layout.fillWidth: true
      iconName: modelData.icon
      title: modelData.title
      subtitle: modelData.subtitle
      subtitleLines: 2
      tap: () => section.collectionTapped(modelData.collectionId, modelData.title)
    }
  }
  AppRow {
    objectName: "keptByHandRow"
    visible: section.contents.byHandShown === true
    Layout.fillWidth: true
    iconName: "touch_app"
    title: section.contents.byHand ? section.contents.byHand.title : ""
    subtitle: section.contents.byHand ? section.contents.byHand.subtitle : ""
  }
  AppButton {
    objectName: "chooseWhatLivesHere"
    visible: section.contents.chooseButton === true
    Layout.leftMargin: 16
    Layout.topMargin: 4
    variant: "outlined"
    text: "Choose what lives here"
    onClicked: section.chooseTapped()
  }
  Text {
    objectName: "singlesHint"
    textFormat: Text.PlainText
    visible: text !== ""
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    Layout.topMargin: 8
    text: section.contents.singlesHint || ""
    font: Theme.bodySmall
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
}
