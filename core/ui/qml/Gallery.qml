import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// Every piece of the kit on one page, for developers (opened with the --ui-gallery flag) and for the
// screenshot tests. The switches at the top flip the theme and reduced motion.
Rectangle {
  id: gallery
  color: Theme.surface
  implicitWidth: 1040
  implicitHeight: 1080
  property alias toasts: toastLayer

  component Heading: Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    Layout.topMargin: 12
    Layout.bottomMargin: 6
    font: Theme.labelLarge
    color: Theme.onSurfaceVariant
  }

  component Swatch: Rectangle {
    property string name: ""
    property color ink: Theme.onSurface
    implicitWidth: 44
    implicitHeight: 28
    radius: 6
    border.width: 1
    border.color: Theme.outlineVariant
    Text {
      textFormat: Text.PlainText
      anchors.centerIn: parent
      text: parent.name
      font: Theme.labelSmall
      color: parent.ink
    }
  }

  Flickable {
    anchors.fill: parent
    contentHeight: page.implicitHeight + 32
    boundsBehavior: Flickable.StopAtBounds

    RowLayout {
      id: page
      x: 16
      y: 16
      width: gallery.width - 32
      spacing: 24

      // Left column: buttons, rows, menus.
      ColumnLayout {
        Layout.preferredWidth: 480
        Layout.alignment: Qt.AlignTop
        spacing: 4

        RowLayout {
          spacing: 16
          Text {
            textFormat: Text.PlainText
            text: "Ombrel kit"
            font: Theme.headlineSmall
            color: Theme.onSurface
          }
          AppSwitch {
            objectName: "darkSwitch"
            text: "Dark"
            checked: Theme.dark
            onToggled: Theme.dark = checked
          }
          AppSwitch {
            objectName: "motionSwitch"
            text: "Reduced motion"
            checked: Theme.reducedMotion
            onToggled: Theme.reducedMotion = checked
          }
        }

        Heading { text: "Buttons" }
        RowLayout {
          spacing: 8
          AppButton { text: "Cancel" }
          AppButton { text: "Save"; variant: "filled" }
          AppButton { text: "Delete"; variant: "filled"; destructive: true }
          AppButton { text: "Details"; variant: "outlined" }
          AppButton { text: "Off"; variant: "filled"; enabled: false }
        }

        Heading { text: "Rows" }
        Rectangle {
          Layout.fillWidth: true
          implicitHeight: rows.implicitHeight + 8
          radius: 12
          color: Theme.surfaceContainerLow
          ColumnLayout {
            id: rows
            y: 4
            width: parent.width
            spacing: 0
            AppRow { Layout.fillWidth: true; iconName: "cloud"; title: "Storage"; value: "2 stores"; chevron: true; tap: () => {} }
            AppRow { Layout.fillWidth: true; iconName: "sync"; title: "Sync"; subtitle: "Last synced " + Ui.relativeTime(Date.now() - 3 * 3600 * 1000); dot: true; tap: () => {} }
            AppRow { Layout.fillWidth: true; iconName: "bolt"; title: "Keep running with the window closed"; switchValue: true; switchAction: (v) => {} }
            AppRow { Layout.fillWidth: true; iconName: "edit"; title: "Selected row"; selected: true; tap: () => {} }
            AppRow { Layout.fillWidth: true; title: "IMG_20240612_183245_panorama_final_edit.jpg"; middleEllipsis: true; value: "4.2 MB"; tap: () => {} }
            AppChoiceRow { objectName: "choiceRow"; Layout.fillWidth: true; iconName: "view_agenda"; title: "Group photos by"; choices: ["Day", "Month", "Year"]; current: "Month"; changed: (v) => current = v }
            AppRow { Layout.fillWidth: true; iconName: "delete_forever"; title: "Forget this device"; destructive: true; tap: () => {} }
          }
        }

        Heading { text: "Dialogs, sheets and toasts" }
        Flow {
          Layout.fillWidth: true
          spacing: 8
          AppButton { objectName: "openConfirm"; text: "Confirm"; variant: "outlined"
            onClicked: Dialogs.confirmDialog(gallery, {title: "Move to trash?", text: "2 photos go to the trash. They stay there for 30 days.", confirmLabel: "Move to Trash", destructive: true}, null) }
          AppButton { objectName: "openChoice"; text: "Choice"; variant: "outlined"
            onClicked: Dialogs.showAppNotesDialog(gallery, "Delete the album?", [
                {value: "all", label: "Delete the album and its photos", details: ["128 photos go to the trash."], destructive: true},
                {value: "keep", label: "Keep the photos", details: ["They stay in the library."], guarded: true}],
                ["The album holds 128 photos."], null) }
          AppButton { objectName: "openPrompt"; text: "Prompt"; variant: "outlined"
            onClicked: Dialogs.showAppDialog(gallery, promptComponent, {}, null) }
          AppButton { objectName: "openSheet"; text: "Sheet"; variant: "outlined"
            onClicked: Dialogs.showAppSheet(gallery, sheetComponent, {}, null) }
          AppButton { objectName: "openHelp"; text: "Shortcuts"; variant: "outlined"
            onClicked: Dialogs.showShortcutHelp(gallery) }
          AppButton { objectName: "openListChoice"; text: "List choice"; variant: "outlined"
            onClicked: Dialogs.showChoiceSheet(this, ["Day", "Month", "Year"], "Month", (v) => v, "Group photos by", null) }
          AppButton { objectName: "showToast"; text: "Toast"; variant: "outlined"
            onClicked: toastLayer.host.show("3 photos moved to the trash.", {action: {label: "Undo", onPressed: () => {}}}) }
          AppButton { objectName: "showErrorToast"; text: "Error toast"; variant: "outlined"
            onClicked: toastLayer.host.show("There is not enough free disk space.", {kind: "error"}) }
        }

        Heading { text: "Choices" }
        ChoiceRow {
          Layout.fillWidth: true
          label: "Delete the album and its photos"
          details: ["Moves 128 photos to the trash."]
          destructive: true
        }
        ChoiceRow {
          Layout.fillWidth: true
          Layout.topMargin: 8
          label: "Keep the photos"
          details: []
        }

        Heading { text: "Menu" }
        Rectangle {
          Layout.preferredWidth: 280
          implicitHeight: menuColumn.implicitHeight + 8
          radius: 12
          color: Theme.surfaceContainerHigh
          border.width: 1
          border.color: Theme.outlineVariant
          ColumnLayout {
            id: menuColumn
            x: 4
            y: 4
            width: parent.width - 8
            spacing: 0
            MenuRow { Layout.fillWidth: true; Layout.margins: 8; iconName: "info"; label: "Get Info"; shortcut: Ui.shortcutLabel(1) }
            MenuRow {
              Layout.fillWidth: true; Layout.margins: 8; iconName: "content_copy"; label: "Copy"
              trailing: MenuPill { text: "Smaller"; value: "smaller" }
            }
            MenuRow { Layout.fillWidth: true; Layout.margins: 8; iconName: "delete"; label: "Move to Trash"; shortcut: Ui.shortcutLabel(19); tint: Theme.error }
            MenuRow { Layout.fillWidth: true; Layout.margins: 8; label: "Set as cover"; subtitle: "Only in albums"; dimmed: true }
          }
        }
        RowLayout {
          spacing: 8
          AppMenuButton {
            tooltip: "More"
            AppMenuItem { label: "Rename"; value: "rename" }
            AppMenuItem { label: "Delete"; value: "delete"; tint: Theme.error }
          }
          Text {
            textFormat: Text.PlainText
            text: "Menu button"
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
          }
        }
      }

      // Right column: texts, progress, empty state, colours, toast pill.
      ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 4

        Heading { text: "Text styles" }
        Repeater {
          model: ["headlineSmall", "titleLarge", "titleMedium", "titleSmall", "bodyLarge", "bodyMedium", "bodySmall", "labelLarge", "labelMedium", "labelSmall"]
          Text {
            textFormat: Text.PlainText
            required property string modelData
            text: modelData + " 0123456789"
            font: Theme[modelData]
            color: Theme.onSurface
          }
        }

        Heading { text: "One line and middle cut" }
        Rectangle {
          Layout.fillWidth: true
          implicitHeight: texts.implicitHeight + 16
          radius: 8
          color: Theme.surfaceContainer
          ColumnLayout {
            id: texts
            x: 8
            y: 8
            width: 260
            spacing: 4
            MiddleText {
              Layout.fillWidth: true
              fullText: "Holiday in the mountains with the whole family, day three.heic"
              font: Theme.bodyMedium
              color: Theme.onSurface
            }
            OneLineText {
              Layout.fillWidth: true
              text: "A caption that is far too long to stand on one line here"
              font: Theme.bodyMedium
              color: Theme.onSurface
            }
          }
        }

        Heading { text: "Progress" }
        AppProgress { Layout.fillWidth: true; value: 0.62 }
        AppProgress { Layout.fillWidth: true; Layout.topMargin: 8; value: 0.35; paused: true }
        RowLayout {
          Layout.topMargin: 8
          spacing: 12
          AppSpinner { shown: true }
          Text {
            textFormat: Text.PlainText
            text: "Waiting " + Ui.percentText(0.4567)
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
          }
        }

        SectionHeader {
          Layout.fillWidth: true
          title: "Section header"
          inset: 0
          topGap: 12
          AppButton { text: "Edit" }
        }

        Heading { text: "Empty state" }
        EmptyState {
          Layout.fillWidth: true
          Layout.preferredHeight: 200
          iconName: "wb_sunny"
          title: "No photos yet"
          text: "Photos you add show up here."
          action: AppButton { text: "Add photos"; variant: "filled" }
        }

        Heading { text: "Theme and store colours" }
        Flow {
          Layout.fillWidth: true
          spacing: 6
          Swatch { name: "pri"; color: Theme.primary; ink: Theme.onPrimary }
          Swatch { name: "sec"; color: Theme.secondaryContainer; ink: Theme.onSecondaryContainer }
          Swatch { name: "err"; color: Theme.error; ink: Theme.onError }
          Swatch { name: "sel"; color: Theme.selectionTint }
          Swatch { name: "★"; color: Theme.surfaceContainer; ink: Theme.starColor }
          Swatch { name: "pill"; color: Theme.floatingSurface; ink: Theme.onFloating }
          Swatch { name: "bad"; color: Theme.failureBadge; ink: "white" }
          Repeater {
            model: 6
            Swatch {
              required property int index
              name: "S" + index
              color: Theme.storeColor(index)
              ink: Theme.onStoreColor(index)
            }
          }
        }

        Heading { text: "Reveal, fade switcher, shown after a wait" }
        RowLayout {
          spacing: 24
          Reveal {
            shown: true
            Text {
              textFormat: Text.PlainText
              text: "Revealed"
              font: Theme.bodyMedium
              color: Theme.onSurface
            }
          }
          FadeSwitcher {
            key: "ready"
            component: Component {
              Text {
                textFormat: Text.PlainText
                text: "Switched"
                font: Theme.bodyMedium
                color: Theme.onSurface
              }
            }
          }
          ShowAfter {
            shown: true
            Text {
              textFormat: Text.PlainText
              text: "After a wait"
              font: Theme.bodyMedium
              color: Theme.onSurface
            }
          }
        }
      }
    }
  }

  Component {
    id: promptComponent
    PromptDialog {
      id: prompt
      dialogTitle: "Rename album"
      message: "A new name for the album."
      field: AppTextField { objectName: "promptField"; text: "Summer 2024" }
      buttons: [
        AppButton { text: "Cancel"; onClicked: prompt.finish(undefined) },
        AppButton { text: "Rename"; variant: "filled"; onClicked: prompt.finish(prompt.field.text) }
      ]
    }
  }

  Component {
    id: sheetComponent
    AppSheet {
      id: sheet
      Text {
        textFormat: Text.PlainText
        Layout.leftMargin: 24
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        text: "Add to album"
        font: Theme.titleMedium
        color: Theme.onSurface
      }
      AppRow { Layout.fillWidth: true; iconName: "photo_album"; title: "Summer 2024"; value: "312"; tap: () => sheet.finish("summer"); DialogRole.kind: DialogRole.Option }
      AppRow { Layout.fillWidth: true; iconName: "photo_album"; title: "Family"; value: "1,204"; tap: () => sheet.finish("family"); DialogRole.kind: DialogRole.Option }
      AppRow { Layout.fillWidth: true; iconName: "add"; title: "New album"; chevron: true; tap: () => sheet.finish("new"); DialogRole.kind: DialogRole.Option }
    }
  }

  ToastLayer {
    id: toastLayer
    anchors.fill: parent
  }
}
