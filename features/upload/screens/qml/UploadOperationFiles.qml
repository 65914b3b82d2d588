import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The files an import still holds: its name, its line, and the files, paged in as the list nears its end.
AppSheet {
  id: sheet
  property QtObject files: null
  scrollable: false
  constraintMaxWidth: 640

  ColumnLayout {
    Layout.fillWidth: true
    Layout.preferredHeight: sheet.windowHeight * 0.7
    spacing: 0

    OneLineText {
      Layout.fillWidth: true
      Layout.leftMargin: 24
      Layout.rightMargin: 24
      Layout.topMargin: 8
      text: sheet.files ? sheet.files.name : ""
      font: Theme.titleMedium
      color: Theme.onSurface
    }
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      Layout.leftMargin: 24
      Layout.rightMargin: 24
      Layout.bottomMargin: 8
      text: sheet.files ? sheet.files.description : ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    Item {
      Layout.fillWidth: true
      Layout.fillHeight: true
      readonly property string body: sheet.files ? sheet.files.body : "loading"

      ListView {
        id: list
        objectName: "operationFiles"
        anchors.fill: parent
        clip: true
        opacity: parent.body === "list" ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
        model: sheet.files ? sheet.files.files : null
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}
        readonly property real rowHeight: 24 + 36 * Theme.textScale
        onContentYChanged: if (sheet.files) sheet.files.scrolled(contentHeight - contentY - height)
        onContentHeightChanged: if (sheet.files) sheet.files.scrolled(contentHeight - contentY - height)
        delegate: RowLayout {
          required property var model
          width: list.width
          height: list.rowHeight
          spacing: 14
          UploadFileThumb {
            Layout.leftMargin: 24
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            icon: model.icon
          }
          ColumnLayout {
            Layout.fillWidth: true
            Layout.rightMargin: 24
            spacing: 0
            MiddleText {
              Layout.fillWidth: true
              fullText: model.name
              font.family: Theme.bodyMedium.family
              font.pixelSize: Theme.bodyMedium.pixelSize
              font.weight: Font.Medium
              color: Theme.onSurface
            }
            OneLineText {
              Layout.fillWidth: true
              text: model.status
              font: Theme.bodySmall
              color: model.error ? Theme.error : Theme.onSurfaceVariant
            }
          }
        }
      }
      Text {
        textFormat: Text.PlainText
        objectName: "filesEmpty"
        anchors.centerIn: parent
        opacity: parent.body === "empty" ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
        text: sheet.files ? sheet.files.emptyText : ""
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
    }
  }
}
