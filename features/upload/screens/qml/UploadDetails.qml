import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Upload

// The activity view's body: the uploads' headline and counters, the files in flight, the imports, the
// import problems and the pause button. The page and the side sheet both frame it.
Item {
  id: details
  property QtObject model: null
  property real pagePadding: 16
  readonly property bool showPause: model !== null && model.pauseState !== "none"
  // A work row's screen: the frame makes way, then pushes it or puts it in place within the shell.
  signal workOpenRequested(string location, bool push)
  objectName: "uploadDetails"

  function scrollToImports() {
    const target = Math.min(importsHeader.mapToItem(frame.contentItem, 0, 0).y, frame.contentHeight - frame.height)
    scrollMotion.to = Math.max(0, target)
    scrollMotion.restart()
  }
  NumberAnimation {
    id: scrollMotion
    target: frame; property: "contentY"; duration: Theme.motion(200); easing.type: Easing.OutCubic
  }
  Connections {
    target: details.model
    function onScrollToImportsRequested() { details.scrollToImports() }
    function onOperationFilesRequested(id) {
      const files = details.model.filesOf(id)
      if (files) Dialogs.showAppSheet(details, filesSheet, {files: files}, null)
    }
    function onCancelRequested(id) {
      Dialogs.showAppDialog(details, cancelDialog, {words: details.model.cancelText(id)}, (answer) => {
        if (answer !== undefined) details.model.cancelImport(id, answer === true)
      })
    }
  }
  Connections {
    target: workRows.item
    function onOpenRequested(location, push) { details.workOpenRequested(location, push) }
  }
  Connections {
    target: restoreRow.item
    function onOpenRequested(location, push) { details.workOpenRequested(location, push) }
  }
  Component {
    id: filesSheet
    UploadOperationFiles {}
  }
  Component {
    id: cancelDialog
    UploadCancelDialog {}
  }

  PageFrame {
    id: frame
    anchors.fill: parent
    topInset: 0
    bottomInset: 0

    // A restore job, first, found by name: the restore feature provides the row.
    Loader {
      id: restoreRow
      objectName: "restoreActivitySection"
      Layout.fillWidth: true
      readonly property QtObject rowModel: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("RestoreActivityRow") : null
      readonly property string rowUrl: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("RestoreActivityRow") : ""
      active: rowModel !== null && rowUrl !== ""
      source: active ? rowUrl : ""
      // Without a job it takes no place, not even the column's spacing.
      visible: item !== null && item.opacity > 0
      Layout.preferredHeight: item !== null ? item.implicitHeight : 0
      onLoaded: {
        item.inset = Qt.binding(() => details.pagePadding)
        item.model = Qt.binding(() => restoreRow.rowModel)
      }
    }

    // Photos the library has never had wait for a look.
    Reveal {
      Layout.fillWidth: true
      shown: details.model !== null && details.model.reviewTitle !== ""
      AppRow {
        objectName: "reviewTile"
        width: parent ? parent.width : 0
        compact: false
        title: details.model ? details.model.reviewTitle : ""
        subtitle: details.model ? details.model.reviewSubtitle : ""
        dot: details.model !== null && details.model.reviewDot
        chevron: true
        tap: () => details.model.openReview()
      }
    }

    Reveal {
      Layout.fillWidth: true
      shown: details.model !== null && details.model.showHeadline
      ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 0

        Text {
          textFormat: Text.PlainText
          objectName: "headline"
          Layout.topMargin: details.model && details.model.longSync ? 24 : 8
          Layout.leftMargin: details.pagePadding
          Layout.rightMargin: details.pagePadding
          Layout.fillWidth: true
          text: details.model ? details.model.headline : ""
          font: Theme.headlineSmall
          color: Theme.onSurface
          wrapMode: Text.Wrap
        }
        Reveal {
          Layout.fillWidth: true
          shown: details.model !== null && details.model.rateLine !== ""
          Text {
            textFormat: Text.PlainText
            x: details.pagePadding
            width: parent ? parent.width - 2 * details.pagePadding : 0
            topPadding: 2
            text: details.model ? details.model.rateLine : ""
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
          }
        }
        Reveal {
          Layout.fillWidth: true
          shown: details.model !== null && details.model.readingLine !== ""
          OneLineText {
            x: details.pagePadding
            width: parent ? parent.width - 2 * details.pagePadding : 0
            topPadding: 2
            text: details.model ? details.model.readingLine : ""
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
          }
        }
        Reveal {
          Layout.fillWidth: true
          shown: details.model !== null && details.model.showProgress
          Item {
            width: parent ? parent.width : 0
            height: 19
            AppProgress {
              x: details.pagePadding
              y: 16
              width: parent.width - 2 * details.pagePadding
              value: details.model ? details.model.progress : 0
              paused: !details.model || details.model.progressMuted
            }
          }
        }
        Reveal {
          Layout.fillWidth: true
          shown: details.model !== null && details.model.bytesText !== ""
          Text {
            textFormat: Text.PlainText
            x: details.pagePadding
            topPadding: 8
            text: details.model ? details.model.bytesText : ""
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
          }
        }
        Reveal {
          Layout.fillWidth: true
          shown: details.model !== null && details.model.hint !== ""
          Item {
            width: parent ? parent.width : 0
            height: note.height + 14
            Rectangle {
              id: note
              objectName: "waitNote"
              x: details.pagePadding
              y: 14
              width: parent.width - 2 * details.pagePadding
              height: noteRow.implicitHeight + 24
              radius: 12
              color: Theme.secondaryContainer
              RowLayout {
                id: noteRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12
                UploadIcon {
                  objectName: "waitIcon"
                  Layout.alignment: Qt.AlignTop
                  Layout.preferredWidth: 20
                  Layout.preferredHeight: 20
                  name: details.model ? details.model.hintIcon : "clock"
                  ink: Theme.onSecondaryContainer
                }
                Text {
                  textFormat: Text.PlainText
                  Layout.fillWidth: true
                  text: details.model ? details.model.hint : ""
                  font: Theme.bodyMedium
                  color: Theme.onSecondaryContainer
                  wrapMode: Text.Wrap
                }
              }
            }
          }
        }

        // The counters.
        Rectangle {
          id: counters
          Layout.topMargin: 16
          Layout.leftMargin: details.pagePadding
          Layout.rightMargin: details.pagePadding
          Layout.fillWidth: true
          readonly property int perRow: width < 336 || Theme.textScale > 1.2 ? 2 : 4
          readonly property real boxWidth: Math.floor((width - 8) / perRow)
          implicitHeight: statFlow.implicitHeight + 8
          radius: 12
          color: Theme.surfaceContainer
          Flow {
            id: statFlow
            x: 4
            y: 4
            width: parent.width - 8
            UploadStat {
              objectName: "statPending"
              width: counters.boxWidth
              label: "Pending"
              value: details.model ? details.model.pendingValue : "0"
              tappable: details.model !== null && details.model.pendingTappable
              tooltip: "See what is waiting"
              onClicked: details.model.tapPending()
            }
            UploadStat {
              width: counters.boxWidth
              label: "Done"
              value: details.model ? details.model.doneValue : "0"
            }
            UploadStat {
              width: counters.boxWidth
              label: "Duplicates"
              value: details.model ? details.model.duplicatesValue : "0"
            }
            UploadStat {
              objectName: "statFailed"
              width: counters.boxWidth
              label: "Failed"
              value: details.model ? details.model.failedValue : "0"
              highlight: details.model !== null && details.model.failedTappable
              tappable: highlight
              tooltip: "See what failed and why"
              onClicked: details.model.tapFailed()
            }
          }
        }
        Text {
          textFormat: Text.PlainText
          Layout.leftMargin: details.pagePadding
          Layout.rightMargin: details.pagePadding
          Layout.topMargin: 6
          Layout.fillWidth: true
          text: "Done and Duplicates count since the app started."
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
          wrapMode: Text.Wrap
        }
      }
    }

    // The files in flight.
    SectionHeader {
      Layout.fillWidth: true
      visible: details.model !== null && details.model.lines.count > 0
      inset: details.pagePadding
      title: "Now uploading"
    }
    Repeater {
      model: details.model ? details.model.lines : null
      delegate: FadeIn {
        required property var model
        Layout.fillWidth: true
        implicitHeight: 64
        RowLayout {
          width: parent.width
          height: 64
          spacing: 14
          UploadFileThumb {
            Layout.leftMargin: details.pagePadding
            icon: model.icon
          }
          ColumnLayout {
            Layout.fillWidth: true
            Layout.rightMargin: details.pagePadding
            spacing: 4
            MiddleText {
              Layout.fillWidth: true
              fullText: model.name
              font.family: Theme.bodyMedium.family
              font.pixelSize: Theme.bodyMedium.pixelSize
              font.weight: Font.Medium
              color: Theme.onSurface
            }
            AppProgress {
              Layout.fillWidth: true
              value: model.fraction
              paused: model.muted
            }
            RowLayout {
              Layout.fillWidth: true
              spacing: 8
              Text {
                textFormat: Text.PlainText
                text: model.label
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
              }
              OneLineText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                text: model.detail
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
              }
            }
          }
        }
      }
    }
    Text {
      textFormat: Text.PlainText
      objectName: "moreLines"
      visible: text !== ""
      Layout.leftMargin: 58 + details.pagePadding
      Layout.topMargin: 4
      text: details.model ? details.model.moreLines : ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }

    // The imports.
    SectionHeader {
      id: importsHeader
      objectName: "importsHeader"
      Layout.fillWidth: true
      visible: details.model !== null && details.model.operations.count > 0
      inset: details.pagePadding
      title: "Imports"
    }
    Repeater {
      model: details.model ? details.model.operations : null
      delegate: FadeIn {
        required property var model
        Layout.fillWidth: true
        implicitHeight: 60
        UploadOperationRow {
          objectName: "importRow"
          width: parent.width
          height: 60
          pagePadding: details.pagePadding
          name: model.name
          description: model.description
          cancelled: model.cancelled
          finished: model.finished
          onOpened: details.model.openOperation(model.id)
          onCancelPressed: details.model.cancelOperation(model.id)
          onDonePressed: details.model.dismissOperation(model.id)
        }
      }
    }

    // Problems of the last drop.
    Reveal {
      Layout.fillWidth: true
      shown: details.model !== null && details.model.problemsText !== ""
      RowLayout {
        width: parent ? parent.width : 0
        spacing: 4
        Text {
          textFormat: Text.PlainText
          Layout.leftMargin: details.pagePadding
          Layout.topMargin: 12
          Layout.fillWidth: true
          text: details.model ? details.model.problemsText : ""
          font: Theme.bodyMedium
          color: Theme.error
          wrapMode: Text.Wrap
        }
        AppButton { Layout.topMargin: 12; text: "Why"; onClicked: details.model.explainProblems() }
        AppButton {
          Layout.topMargin: 12
          Layout.rightMargin: details.pagePadding - 8
          text: "Dismiss"
          onClicked: details.model.dismissProblems()
        }
      }
    }
    Reveal {
      Layout.fillWidth: true
      shown: details.model !== null && details.model.showRetry
      AppButton {
        objectName: "retryFailed"
        x: details.pagePadding - 8
        text: "Retry failed"
        onClicked: details.model.retryFailed()
      }
    }
    // The sync state with the bucket check below it, found by name: the sync feature provides it.
    Loader {
      id: syncSection
      objectName: "syncSection"
      Layout.fillWidth: true
      Layout.topMargin: 8
      readonly property QtObject syncModel: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("SyncDetailsSection") : null
      readonly property string syncUrl: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("SyncDetailsSection") : ""
      active: syncModel !== null && syncUrl !== ""
      source: active ? syncUrl : ""
      visible: item !== null && syncModel.shown
      Layout.preferredHeight: visible ? item.implicitHeight : 0
      onLoaded: {
        item.pagePadding = Qt.binding(() => details.pagePadding)
        item.model = Qt.binding(() => syncSection.syncModel)
      }
    }
    // Moving between the stores and the stores' checks, found by name: the stores feature provides them.
    Loader {
      id: storeRows
      objectName: "storeActivitySection"
      Layout.fillWidth: true
      readonly property QtObject rowsModel: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("StoreActivityRows") : null
      readonly property string rowsUrl: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("StoreActivityRows") : ""
      active: rowsModel !== null && rowsUrl !== ""
      source: active ? rowsUrl : ""
      Layout.preferredHeight: item !== null ? item.implicitHeight : 0
      onLoaded: {
        item.inset = Qt.binding(() => details.pagePadding)
        item.model = Qt.binding(() => storeRows.rowsModel)
      }
    }
    // The rows of the library scans, found by name: the background feature provides them.
    Loader {
      id: workRows
      objectName: "workRowsSection"
      Layout.fillWidth: true
      readonly property QtObject rowsModel: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("LibraryWorkRows") : null
      readonly property string rowsUrl: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("LibraryWorkRows") : ""
      active: rowsModel !== null && rowsUrl !== ""
      source: active ? rowsUrl : ""
      Layout.preferredHeight: item !== null ? item.implicitHeight : 0
      onLoaded: {
        item.inset = Qt.binding(() => details.pagePadding)
        item.model = Qt.binding(() => workRows.rowsModel)
      }
    }
    // What visitors sent through links, found by name: the links feature provides the rows.
    Loader {
      id: contribRows
      objectName: "contribRowsSection"
      Layout.fillWidth: true
      readonly property QtObject rowsModel: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("ContribActivityRows") : null
      readonly property string rowsUrl: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("ContribActivityRows") : ""
      active: rowsModel !== null && rowsUrl !== ""
      source: active ? rowsUrl : ""
      Layout.preferredHeight: item !== null ? item.implicitHeight : 0
      onLoaded: {
        item.inset = Qt.binding(() => details.pagePadding)
        item.model = Qt.binding(() => contribRows.rowsModel)
      }
    }
    Item {
      Layout.preferredHeight: details.showPause ? 88 : 16
    }
  }

  Button {
    id: pauseButton
    objectName: "pauseButton"
    readonly property string state_: details.model ? details.model.pauseState : "none"
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.rightMargin: 16 + frame.side
    anchors.bottomMargin: 16
    opacity: details.showPause ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
    enabled: details.showPause && state_ !== "pausing"
    implicitHeight: 56
    leftPadding: 16
    rightPadding: 20
    text: details.model ? details.model.pauseLabel : ""
    onClicked: state_ === "pause" ? details.model.pause() : details.model.resume()
    contentItem: RowLayout {
      spacing: 10
      AppSpinner {
        visible: pauseButton.state_ === "pausing"
        Layout.preferredWidth: 18
        Layout.preferredHeight: 18
      }
      UploadIcon {
        visible: pauseButton.state_ !== "pausing"
        Layout.preferredWidth: 20
        Layout.preferredHeight: 20
        name: pauseButton.state_ === "pause" ? "pause" : "play"
        ink: Theme.onPrimaryContainer
      }
      Text {
        textFormat: Text.PlainText
        text: pauseButton.text
        font: Theme.labelLarge
        color: Theme.onPrimaryContainer
      }
    }
    background: Rectangle {
      radius: 16
      color: Theme.primaryContainer
      opacity: pauseButton.state_ === "pausing" ? 0.7 : 1
    }
  }
}
