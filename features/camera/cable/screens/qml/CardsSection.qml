import QtQuick
import Ombrel.Ui

// The memory cards in the computer now: one row each with its last import, a running import's progress
// or its result, and "Import". A large copy is asked about first.
Column {
  id: section
  property QtObject model: null
  objectName: "cardsSection"

  SectionHeader {
    width: section.width
    title: "Cards"
    topGap: 24
  }

  AppRow {
    objectName: "noCardRow"
    visible: !section.model || section.model.empty
    width: section.width
    iconName: "sd_card"
    title: "No card connected"
    subtitle: "Put the card in a reader, or connect a camera that shows up as a disk. Any camera that writes a DCIM folder works."
    subtitleLines: 3
  }

  Repeater {
    model: section.model ? section.model.count : 0
    delegate: Column {
      id: card
      required property int index
      readonly property var modelData: section.model && index < section.model.count ? section.model.rows[index]
          : ({ title: "", text: "", bar: false, progress: -1, importShown: false, importEnabled: false, error: false })
      width: section.width
      bottomPadding: modelData.bar ? 8 : 0

      AppRow {
        objectName: "cardRow" + card.index
        width: card.width
        iconName: "sd_card"
        title: card.modelData.title
        subtitle: card.modelData.text
        subtitleLines: card.modelData.error ? 8 : 4
        subtitleColor: card.modelData.error ? Theme.error : "transparent"
        trailingItem: card.modelData.importShown ? importButton : null
        readonly property Item importButton: AppButton {
          objectName: "cardImport" + card.index
          text: "Import"
          enabled: card.modelData.importEnabled
          onClicked: if (section.model) section.model.importCard(card.index)
        }
      }

      AppProgress {
        objectName: "cardProgress" + card.index
        visible: card.modelData.bar
        x: Theme.compact ? 24 : 16
        width: card.width - 2 * x
        value: card.modelData.progress
      }
    }
  }

  Connections {
    target: section.model
    function onCopyQuestion(title, text) {
      Dialogs.confirmDialog(section, { title: title, text: text, confirmLabel: "Copy" },
                            (yes) => { if (section.model) section.model.answerCopy(yes === true) })
    }
  }
}
