import QtQuick
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.ChatReview

// A chat photo whole, with who sent it and when, its caption and what its look found; a tap closes it.
AppDialog {
  id: dialog
  property var details: ({})
  property QtObject review: null
  maxWidth: 520
  ColumnLayout {
    Layout.fillWidth: true
    spacing: 8
    // The photo whole at the dialog's full width, as tall as its shape asks up to a square.
    Item {
      Layout.fillWidth: true
      Layout.preferredWidth: dialog.maxWidth - 48
      Layout.preferredHeight: dialog.details.video ? width
          : image.aspect > 0 ? Math.min(width, width / image.aspect) : Math.min(360, width)
      Rectangle { anchors.fill: parent; color: Theme.surfaceContainerHighest; visible: !image.loaded }
      Icon {
        anchors.centerIn: parent
        visible: !image.loaded
        name: dialog.details.video ? "movie" : "image"
        size: 32
        color: Theme.onSurfaceVariant
      }
      ChatTilePicture {
        id: image
        anchors.fill: parent
        path: dialog.details.path || ""
        video: dialog.details.video === true
        review: dialog.review
        fit: !dialog.details.video
        decodeWidth: 1040
      }
    }
    Text {
      Layout.fillWidth: true
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: dialog.details.sent || ""
      font: Theme.bodyMedium
      color: Theme.onSurface
    }
    Text {
      visible: (dialog.details.caption || "") !== ""
      Layout.fillWidth: true
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      maximumLineCount: 4
      elide: Text.ElideRight
      text: dialog.details.caption || ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
    Text {
      visible: (dialog.details.look || "") !== ""
      Layout.fillWidth: true
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: dialog.details.look || ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
    }
  }
  TapHandler { onTapped: dialog.finish(undefined) }
}
