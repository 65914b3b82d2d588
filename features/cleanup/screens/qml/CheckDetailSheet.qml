import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Library

// Everything the check learned about one file: where it lies, the verdict and why, the library file with
// the same content, the other copies in the drop, and buttons to find, open or copy it.
AppSheet {
  id: sheet
  objectName: "checkDetailSheet"
  property QtObject model: null
  property string path: ""
  // Read again whenever the check's state moves, so the copies follow the book.
  property var detail: model && path ? model.detail(path) : ({})
  property var place: ({})
  readonly property string fileId: detail.fileId || ""
  readonly property bool hasPlace: place.name !== undefined
  readonly property bool mediaLike: !hasPlace || place.isMedia === true

  function reload() {
    detail = model && path ? model.detail(path) : ({})
    place = model && fileId ? model.place(fileId) : ({})
  }
  onPathChanged: reload()

  Connections {
    target: sheet.model
    function onChanged() { sheet.reload() }
    function onPlaceLoaded(id) { if (id === sheet.fileId) sheet.place = sheet.model.place(id) }
  }

  component Muted: Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    wrapMode: Text.Wrap
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
  }

  ColumnLayout {
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    Layout.topMargin: 8
    Layout.bottomMargin: 16
    spacing: 8

    MiddleText {
      objectName: "detailName"
      Layout.fillWidth: true
      fullText: sheet.detail.name || ""
      font: Theme.titleMedium
      color: Theme.onSurface
    }
    Muted { text: sheet.detail.sizeLine || "" }

    Rectangle {
      objectName: "detailVerdict"
      Layout.fillWidth: true
      implicitHeight: verdictColumn.implicitHeight + 24
      radius: 12
      color: Theme.surfaceContainer
      ColumnLayout {
        id: verdictColumn
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 4
        Text {
          textFormat: Text.PlainText
          Layout.fillWidth: true
          wrapMode: Text.Wrap
          text: sheet.detail.verdictTitle || ""
          font: Theme.titleSmall
          color: Theme.onSurface
        }
        Text {
          textFormat: Text.PlainText
          Layout.fillWidth: true
          wrapMode: Text.Wrap
          text: sheet.detail.verdictText || ""
          font: Theme.bodyMedium
          color: Theme.onSurface
        }
        Muted { visible: text !== ""; text: sheet.detail.systemMessage || "" }
      }
    }

    // The library file with the same content.
    ColumnLayout {
      objectName: "detailWhereItIs"
      visible: sheet.fileId !== ""
      Layout.fillWidth: true
      spacing: 8
      RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Rectangle {
          implicitWidth: 56
          implicitHeight: 56
          radius: 8
          color: Theme.surfaceContainer
          clip: true
          CachedThumb {
            anchors.fill: parent
            visible: sheet.mediaLike && sheet.fileId !== ""
            fileId: sheet.mediaLike ? sheet.fileId : ""
            radius: 8
          }
          Icon {
            anchors.centerIn: parent
            visible: !sheet.mediaLike
            name: "description"
            size: 24
            color: Theme.onSurfaceVariant
          }
        }
        ColumnLayout {
          Layout.fillWidth: true
          spacing: 2
          Muted { text: "In the library" }
          MiddleText {
            Layout.fillWidth: true
            fullText: sheet.hasPlace && sheet.place.name ? sheet.place.name : (sheet.detail.name || "")
            font: Theme.bodyLarge
            color: Theme.onSurface
          }
          Muted {
            visible: text !== ""
            maximumLineCount: 4
            elide: Text.ElideRight
            text: sheet.hasPlace ? sheet.place.text : ""
            opacity: visible ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
          }
        }
      }
      Flow {
        Layout.fillWidth: true
        spacing: 8
        AppButton {
          objectName: "sideBySideButton"
          visible: sheet.mediaLike
          variant: "outlined"
          text: "Side by side"
          onClicked: sideBySide.open()
        }
        AppButton {
          objectName: "openInLibraryButton"
          visible: sheet.hasPlace
          text: sheet.place.isMedia === true ? "Open in library" : "Open in Files"
          onClicked: {
            sheet.close()
            if (sheet.place.isMedia === true) sheet.model.openInLibrary(sheet.fileId)
            else sheet.model.openInFiles(sheet.place.folderId || "")
          }
        }
      }
    }

    // The other copies of this content in the drop.
    ColumnLayout {
      visible: (sheet.detail.copiesLine || "") !== ""
      Layout.fillWidth: true
      spacing: 2
      Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: sheet.detail.copiesLine || ""
        font: Theme.titleSmall
        color: Theme.onSurface
      }
      Repeater {
        model: sheet.detail.copies || []
        Muted { required property string modelData; text: modelData; maximumLineCount: 2; elide: Text.ElideRight }
      }
      Muted { visible: text !== ""; text: sheet.detail.moreLine || "" }
    }

    TextEdit {
      objectName: "detailPath"
      Layout.fillWidth: true
      textFormat: TextEdit.PlainText
      readOnly: true
      selectByMouse: true
      wrapMode: TextEdit.WrapAnywhere
      text: sheet.detail.path || ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      selectionColor: Theme.primary
      selectedTextColor: Theme.onPrimary
    }

    Flow {
      Layout.fillWidth: true
      spacing: 8
      AppButton {
        variant: "outlined"
        text: "Show in folder"
        onClicked: sheet.model.fileAction("finder", sheet.path)
      }
      AppButton {
        text: "Open"
        onClicked: sheet.model.fileAction("open", sheet.path)
      }
      AppButton {
        text: "Copy path"
        onClicked: sheet.model.fileAction("copy", sheet.path)
      }
    }
  }

  // The file on this computer beside the library's copy.
  AppSheet {
    id: sideBySide
    objectName: "sideBySideSheet"
    constraintMaxWidth: 560
    ColumnLayout {
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      Layout.topMargin: 8
      Layout.bottomMargin: 16
      spacing: 12
      MiddleText {
        Layout.fillWidth: true
        fullText: sheet.detail.name || ""
        font: Theme.titleMedium
        color: Theme.onSurface
      }
      RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Repeater {
          model: 2
          ColumnLayout {
            required property int index
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            spacing: 6
            Muted { text: index === 0 ? "On this computer" : "In the library" }
            Rectangle {
              Layout.fillWidth: true
              Layout.preferredHeight: width
              radius: 8
              color: Theme.surfaceContainer
              clip: true
              Image {
                id: local
                anchors.fill: parent
                visible: index === 0 && status === Image.Ready
                source: index === 0 && sideBySide.opened && sheet.path ? sheet.model.fileUrl(sheet.path) : ""
                sourceSize.width: 800
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                opacity: status === Image.Ready ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
              }
              Icon {
                anchors.centerIn: parent
                visible: index === 0 && local.status === Image.Error
                name: "image"
                size: 32
                color: Theme.onSurfaceVariant
              }
              CachedThumb {
                anchors.fill: parent
                visible: index === 1
                fileId: index === 1 ? sheet.fileId : ""
                large: true
                fit: ThumbLoader.Contain
              }
            }
            Muted {
              maximumLineCount: 1
              elide: Text.ElideMiddle
              text: index === 0 ? (sheet.detail.name || "") : (sheet.detail.size || "")
            }
          }
        }
      }
      Muted {
        text: "Same content, byte for byte: the hash of this file equals the library’s, and the library’s copy came back from the bucket whole."
      }
    }
  }
}
