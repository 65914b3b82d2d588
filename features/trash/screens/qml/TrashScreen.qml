import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The trash: the photo grid of trashed files with their days left, the empty state, and a footer that
// says when the oldest goes, with "Restore all" and "Empty trash".
FocusScope {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "trashScreen"
  focus: true
  readonly property bool known: model !== null && model.known

  Connections {
    target: screen.model
    function onConfirmationRequested(request, title, text, confirmLabel, destructive) {
      Dialogs.confirmDialog(screen, {title: title, text: text, confirmLabel: confirmLabel, destructive: destructive},
                            (yes) => { if (screen.model) screen.model.answerConfirmation(request, yes) })
    }
  }

  Rectangle {
    anchors.fill: parent
    color: Theme.surface
  }

  Loader {
    id: grid
    objectName: "trashGrid"
    anchors.fill: parent
    focus: true
    readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("TimelineScreen") : ""
    active: url !== ""
    Component.onCompleted: if (active) setSource(url, {
        model: FeatureScreens.modelOf("TimelineScreen"),
        routePage: {screen: "TimelineScreen", args: {scope: "trash"}, title: "Trash"}
    })
    onLoaded: {
      item.canGoBack = Qt.binding(() => screen.canGoBack)
      item.back.connect(() => screen.back())
      footer.parent = item.bottomSlot
      empty.parent = item.overlaySlot
    }
  }

  EmptyState {
    id: empty
    objectName: "trashEmpty"
    anchors.fill: parent
    visible: screen.known && screen.model.count === 0
    iconName: "delete"
    title: "Trash is empty"
    text: screen.model ? screen.model.emptyText : ""
  }

  FadeIn {
    id: footer
    objectName: "trashFooter"
    width: parent ? parent.width : 0
    height: visible ? bar.height : 0
    // Under the grid once it holds the footer; at the page's foot until then.
    y: parent === screen ? screen.height - height : 0
    duration: Theme.motion(180)
    visible: screen.known && screen.model.count > 0
    Rectangle {
      id: bar
      width: footer.width
      height: row.implicitHeight + 16
      color: Theme.surfaceContainerLow
      GridLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        // The buttons go under the text when the width is short.
        columns: width < 460 ? 1 : 3
        columnSpacing: 8
        rowSpacing: 4
        Text {
          objectName: "trashFooterText"
          Layout.fillWidth: true
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: screen.model ? screen.model.footerText : ""
          font: Theme.bodyMedium
          color: Theme.onSurfaceVariant
        }
        RowLayout {
          Layout.columnSpan: row.columns === 1 ? 1 : 2
          Layout.alignment: Qt.AlignRight
          spacing: 8
          AppButton {
            objectName: "restoreAllButton"
            text: "Restore all"
            onClicked: screen.model.restoreAll()
          }
          AppButton {
            objectName: "emptyTrashButton"
            text: screen.model ? screen.model.emptyLabel : ""
            destructive: true
            contentItem: Text {
              textFormat: Text.PlainText
              text: parent.text
              font: parent.font
              color: Theme.error
              horizontalAlignment: Text.AlignHCenter
              verticalAlignment: Text.AlignVCenter
            }
            onClicked: screen.model.emptyTrash()
          }
        }
      }
    }
  }
}
