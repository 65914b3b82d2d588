import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// Where a selection of the Files area goes: the folder tree as an indented list, chosen by mouse or keys,
// with "New folder" and "Move". Closes with the model's choice, or nothing when dismissed.
AppSheet {
  id: sheet
  property QtObject model
  readonly property bool dialog: Ui.sheetOpensAsDialog(windowWidth)
  constraintMaxWidth: dialog ? 480 : 0
  scrollable: false

  SheetPane {
    id: pane
    objectName: "filesMovePicker"
    Layout.fillWidth: true
    initialSize: 0.6
    minSize: 0.4
    maxSize: 0.95
    implicitHeight: sheet.dialog ? Math.min(480, Ui.sheetPaneHeight(windowHeight)) : windowHeight * size

    ColumnLayout {
      anchors.fill: parent
      spacing: 0
      Text {
        objectName: "filesMoveTitle"
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.bottomMargin: 8
        textFormat: Text.PlainText
        text: sheet.model ? sheet.model.title : ""
        font: Theme.titleLarge
        color: Theme.onSurface
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
      }
      ListView {
        id: list
        objectName: "filesMoveList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        focus: true
        activeFocusOnTab: true
        boundsBehavior: Flickable.StopAtBounds
        model: sheet.model ? sheet.model.lines : []
        ScrollBar.vertical: AppScrollBar {}
        Component.onCompleted: forceActiveFocus()
        Keys.onPressed: (event) => {
          if (sheet.model && sheet.model.keyPressed(event.key)) event.accepted = true
        }
        delegate: Rectangle {
          id: row
          required property var modelData
          readonly property bool isTop: modelData.key === "top"
          readonly property color ink: modelData.enabled ? Theme.onSurface : Theme.withOpacity(Theme.onSurface, 0.38)
          objectName: "filesMoveLine-" + modelData.key
          x: sheet.dialog ? 8 : 0
          width: ListView.view.width - (sheet.dialog ? 16 : 0)
          height: Theme.compact ? 40 : 48
          radius: sheet.dialog ? 8 : 0
          color: modelData.selected ? Theme.secondaryContainer : tap.hovered && modelData.enabled ? Theme.hoverTint : "transparent"
          Behavior on color { ColorAnimation { duration: Theme.stateMs } }
          HoverHandler { id: tap }
          TapHandler {
            onTapped: {
              list.forceActiveFocus()
              const closing = sheet.model.tapRow(row.modelData.key, Date.now())
              if (closing !== undefined) sheet.finish(closing)
            }
          }
          RowLayout {
            anchors.fill: parent
            anchors.leftMargin: (sheet.dialog ? 8 : 16) + row.modelData.indent
            anchors.rightMargin: sheet.dialog ? 8 : 16
            spacing: 8
            Item {
              visible: !row.isTop
              Layout.preferredWidth: 28
              Layout.fillHeight: true
              Icon {
                objectName: "filesMoveChevron-" + row.modelData.key
                anchors.centerIn: parent
                visible: row.modelData.hasChildren
                name: row.modelData.expanded ? "expand_more" : "chevron_right"
                size: 20
                color: Theme.onSurfaceVariant
                TapHandler { onTapped: sheet.model.toggle(row.modelData.key) }
              }
            }
            Icon {
              name: row.isTop ? "description" : "folder"
              size: 22
              color: row.ink
            }
            Text {
              Layout.fillWidth: true
              textFormat: Text.PlainText
              text: row.modelData.name
              font: Theme.bodyLarge
              color: row.ink
              elide: Text.ElideRight
              maximumLineCount: 1
            }
            Text {
              visible: row.modelData.here
              textFormat: Text.PlainText
              text: "Here"
              font: Theme.labelMedium
              color: Theme.onSurfaceVariant
            }
          }
        }
      }
      RowLayout {
        Layout.fillWidth: true
        Layout.margins: 16
        spacing: 8
        AppButton {
          objectName: "filesMoveNewFolder"
          id: newFolder
          text: "New folder"
          leftPadding: 12
          onClicked: sheet.model.newFolder()
          contentItem: Row {
            spacing: 8
            Icon {
              anchors.verticalCenter: parent.verticalCenter
              name: "create_new_folder"
              size: 20
              color: newFolder.foreground
            }
            Text {
              anchors.verticalCenter: parent.verticalCenter
              textFormat: Text.PlainText
              text: newFolder.text
              font: newFolder.font
              color: newFolder.foreground
            }
          }
        }
        Item { Layout.fillWidth: true }
        AppButton {
          objectName: "filesMoveCancel"
          visible: sheet.dialog
          text: "Cancel"
          DialogRole.kind: DialogRole.Cancel
          onClicked: sheet.finish(undefined)
        }
        AppButton {
          objectName: "filesMoveConfirm"
          variant: "filled"
          text: "Move"
          enabled: sheet.model ? sheet.model.hasChoice : false
          onClicked: {
            const choice = sheet.model.confirm()
            if (choice !== undefined) sheet.finish(choice)
          }
        }
      }
    }
  }
}
