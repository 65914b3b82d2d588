import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// The info sheet's row of the stores that keep a file; empty while the library has one store.
Item {
  id: row
  property QtObject model: null
  objectName: "keptInRow"
  implicitHeight: row.model && row.model.shown ? content.implicitHeight + 16 : 0
  visible: implicitHeight > 0

  RowLayout {
    id: content
    y: 8
    width: parent.width
    spacing: 16
    Icon { Layout.alignment: Qt.AlignTop; Layout.topMargin: 2; name: "cloud_done"; size: 22 }
    ColumnLayout {
      Layout.fillWidth: true
      spacing: 2
      StoreNameSentence {
        Layout.fillWidth: true
        visible: row.model !== null && row.model.sentence.length > 0
        spans: row.model ? row.model.sentence : []
      }
      Text {
        visible: row.model !== null && row.model.sentence.length === 0
        textFormat: Text.PlainText
        text: "In no store yet"
        font: Theme.bodyMedium
        color: Theme.onSurface
      }
      Repeater {
        model: row.model ? row.model.lines : []
        delegate: Text {
          required property string modelData
          Layout.fillWidth: true
          textFormat: Text.PlainText
          text: modelData
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
          wrapMode: Text.Wrap
        }
      }
    }
    AppButton {
      objectName: "keptInChange"
      Layout.alignment: Qt.AlignTop
      text: "Change"
      onClicked: row.model.change()
    }
  }
}
