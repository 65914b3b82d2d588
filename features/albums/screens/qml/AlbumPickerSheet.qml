import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The album picker: the albums as an indented tree, a search over titles and paths, the recent picks,
// and where the caller allows, "New album" and "Top level". Closes with the model's result of a row.
AppSheet {
  id: sheet
  property QtObject model
  constraintMaxWidth: 560
  scrollable: false

  SheetPane {
    id: pane
    objectName: "albumPicker"
    Layout.fillWidth: true
    initialSize: 0.6
    minSize: 0.4
    maxSize: 0.95

    ColumnLayout {
      anchors.fill: parent
      spacing: 0
      RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 12
        Text {
          Layout.fillWidth: true
          textFormat: Text.PlainText
          text: sheet.model ? sheet.model.title : ""
          font: Theme.titleLarge
          color: Theme.onSurface
          elide: Text.ElideRight
        }
        ToolButton {
          objectName: "albumPickerClose"
          implicitWidth: 40
          implicitHeight: 40
          focusPolicy: Qt.NoFocus
          DialogRole.kind: DialogRole.Cancel
          Accessible.name: "Close"
          ToolTip.visible: hovered
          ToolTip.text: "Close (Esc)"
          ToolTip.delay: Theme.tooltipDelayMs
          onClicked: sheet.finish(undefined)
          contentItem: Icon { name: "close"; size: 22 }
          background: Rectangle { radius: 20; color: parent.hovered ? Theme.hoverTint : "transparent" }
        }
      }
      AppTextField {
        id: search
        objectName: "albumPickerSearch"
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.topMargin: 8
        leftPadding: 40
        rightPadding: text !== "" ? 40 : 12
        placeholderText: "Search albums"
        inputMethodHints: Qt.ImhNoPredictiveText
        EnterKey.type: Qt.EnterKeySearch
        focus: true
        Component.onCompleted: forceActiveFocus()
        onTextChanged: if (sheet.model) sheet.model.searchText = text
        onAccepted: {
          const picked = sheet.model ? sheet.model.submitted() : undefined
          if (picked !== undefined) sheet.finish(picked)
        }
        Icon {
          anchors.left: parent.left
          anchors.leftMargin: 10
          anchors.verticalCenter: parent.verticalCenter
          name: "search"
          size: 20
        }
        ToolButton {
          objectName: "albumPickerClear"
          anchors.right: parent.right
          anchors.verticalCenter: parent.verticalCenter
          visible: search.text !== ""
          implicitWidth: 36
          implicitHeight: 36
          focusPolicy: Qt.NoFocus
          Accessible.name: "Clear"
          ToolTip.visible: hovered
          ToolTip.text: "Clear"
          ToolTip.delay: Theme.tooltipDelayMs
          onClicked: search.clear()
          contentItem: Icon { name: "close"; size: 18 }
          background: Rectangle { radius: 18; color: parent.hovered ? Theme.hoverTint : "transparent" }
        }
      }
      Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.topMargin: 8
        AppSpinner {
          anchors.centerIn: parent
          visible: !sheet.model || sheet.model.phase === "loading"
        }
        Text {
          objectName: "albumPickerFailed"
          anchors.centerIn: parent
          visible: sheet.model && sheet.model.phase === "failed"
          textFormat: Text.PlainText
          text: "Albums could not be loaded."
          font: Theme.bodyMedium
          color: Theme.onSurfaceVariant
        }
        FadeIn {
          anchors.fill: parent
          armed: sheet.model && sheet.model.phase === "list"
          ListView {
            id: list
            objectName: "albumPickerList"
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.model && sheet.model.phase === "list" ? sheet.model.rows : []
            footer: Item { height: 16 }
            ScrollBar.vertical: AppScrollBar {}
            delegate: Loader {
              id: slot
              required property var modelData
              required property int index
              width: ListView.view.width
              sourceComponent: modelData.kind === "album" ? albumRow
                             : modelData.kind === "new" || modelData.kind === "top" ? actionRow
                             : modelData.kind === "divider" ? dividerRow
                             : modelData.kind === "section" ? sectionRow : messageRow
              Component {
                id: albumRow
                AlbumListRow {
                  objectName: "pickerRow-" + slot.modelData.key
                  title: slot.modelData.text
                  subtitle: slot.modelData.subtitle
                  coverFileId: slot.modelData.coverFileId
                  indent: slot.modelData.indent
                  onTapped: sheet.finish(sheet.model.resultOf(slot.index))
                }
              }
              Component {
                id: actionRow
                AlbumListRow {
                  objectName: "pickerRow-" + slot.modelData.key
                  badgeIcon: slot.modelData.kind === "new" ? "add" : "vertical_align_top"
                  title: slot.modelData.text
                  subtitle: slot.modelData.kind === "top" ? "Not inside any album" : ""
                  onTapped: sheet.finish(sheet.model.resultOf(slot.index))
                }
              }
              Component {
                id: dividerRow
                Item {
                  implicitHeight: 9
                  Rectangle { anchors.centerIn: parent; width: parent.width; height: 1; color: Theme.outlineVariant }
                }
              }
              Component {
                id: sectionRow
                Text {
                  textFormat: Text.PlainText
                  leftPadding: 16
                  topPadding: 12
                  bottomPadding: 4
                  text: slot.modelData.text
                  font: Theme.labelMedium
                  color: Theme.onSurfaceVariant
                }
              }
              Component {
                id: messageRow
                Text {
                  objectName: "pickerMessage"
                  textFormat: Text.PlainText
                  leftPadding: 16
                  topPadding: 16
                  bottomPadding: 16
                  text: slot.modelData.text
                  font: Theme.bodyMedium
                  color: Theme.onSurfaceVariant
                }
              }
            }
          }
        }
      }
    }
  }
}
