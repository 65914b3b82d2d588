import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// Caption, stars and tags of one file. Edits save themselves: the caption when its field is left, a
// rating on click, a tag when entered or picked.
Column {
  id: editor
  property var pal: Theme
  property QtObject model
  // Escape in a field hands the keys back to the viewer.
  signal leaveRequested()

  InfoRowView {
    width: parent.width
    pal: editor.pal
    icon: "notes"
    iconTop: 20
    Item {
      width: parent.width
      height: captionScroll.height + 12
      ScrollView {
        id: captionScroll
        y: 6
        width: parent.width
        // One to five lines, then it scrolls.
        height: Math.min(captionArea.implicitHeight, captionArea.topPadding + captionArea.bottomPadding
                         + 5 * fontInfo.height)
        TextArea {
          id: captionArea
          objectName: "infoCaption"
          placeholderText: "Add a caption"
          placeholderTextColor: editor.pal.onSurfaceVariant
          font: editor.pal.bodyMedium
          color: editor.pal.onSurface
          selectionColor: editor.pal.withOpacity(editor.pal.primary, 0.4)
          selectedTextColor: editor.pal.onSurface
          wrapMode: TextArea.Wrap
          leftPadding: 0
          rightPadding: 0
          topPadding: 8
          bottomPadding: 8
          text: editor.model ? editor.model.caption : ""
          background: Rectangle {
            color: "transparent"
            Rectangle {
              anchors.bottom: parent.bottom
              width: parent.width
              height: captionArea.activeFocus ? 2 : 1
              color: captionArea.activeFocus ? editor.pal.primary : editor.pal.outlineVariant
            }
          }
          onTextChanged: if (editor.model && text !== editor.model.caption) editor.model.setCaption(text)
          onActiveFocusChanged: if (!activeFocus && editor.model) editor.model.leaveCaption()
          Keys.onEscapePressed: {
            // A focus scope around would hand the focus straight back to a field that keeps it.
            captionArea.focus = false
            editor.leaveRequested()
          }
          Connections {
            target: editor.model
            function onCaptionChanged() {
              if (captionArea.text !== editor.model.caption) captionArea.text = editor.model.caption
            }
          }
        }
        FontMetrics {
          id: fontInfo
          font: editor.pal.bodyMedium
        }
      }
    }
  }

  Row {
    x: 8
    Repeater {
      model: 5
      delegate: ToolButton {
        id: star
        readonly property int value: index + 1
        readonly property bool filled: editor.model ? editor.model.shownStars >= value : false
        objectName: "infoStar" + value
        width: 36
        height: 36
        padding: 0
        focusPolicy: Qt.TabFocus
        Accessible.name: ToolTip.text
        ToolTip.visible: hovered
        ToolTip.delay: Theme.tooltipDelayMs
        ToolTip.text: editor.model && editor.model.rating >= 0 ? editor.model.starTooltip(value) : ""
        contentItem: Item {
          Icon {
            anchors.centerIn: parent
            name: "star_border"
            size: 20
            color: editor.pal.onSurfaceVariant
            opacity: star.filled ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
          }
          Icon {
            anchors.centerIn: parent
            name: "star"
            size: 20
            color: editor.pal.starColor
            opacity: star.filled ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
          }
        }
        background: ToolBackground { tinted: false; radius: 6 }
        HoverHandler {
          onHoveredChanged: if (editor.model) editor.model.hoverStar(hovered ? star.value : 0)
        }
        onClicked: if (editor.model) editor.model.clickStar(value)
      }
    }
  }

  InfoRowView {
    width: parent.width
    pal: editor.pal
    icon: "sell"
    iconTop: 20
    Column {
      width: parent.width
      topPadding: 6
      bottomPadding: 6
      spacing: 4
      Flow {
        id: tagFlow
        width: parent.width
        spacing: 8
        Repeater {
          model: editor.model ? editor.model.tags : []
          delegate: Rectangle {
            objectName: "infoTag_" + modelData
            width: Math.min(tagLabel.implicitWidth + 12 + 28, tagFlow.width)
            height: 32
            radius: 8
            color: "transparent"
            border.width: 1
            border.color: editor.pal.outlineVariant
            Text {
              id: tagLabel
              x: 12
              width: parent.width - 12 - 28
              anchors.verticalCenter: parent.verticalCenter
              text: modelData
              textFormat: Text.PlainText
              font: editor.pal.labelLarge
              color: editor.pal.onSurface
              elide: Text.ElideRight
            }
            ToolButton {
              objectName: "infoTagRemove_" + modelData
              anchors.right: parent.right
              anchors.rightMargin: 4
              anchors.verticalCenter: parent.verticalCenter
              width: 24
              height: 24
              padding: 0
              focusPolicy: Qt.TabFocus
              Accessible.name: "Remove this tag"
              ToolTip.visible: hovered
              ToolTip.text: "Remove this tag"
              ToolTip.delay: Theme.tooltipDelayMs
              contentItem: Icon {
                name: "close"
                size: 16
                color: editor.pal.onSurfaceVariant
              }
              background: ToolBackground { tinted: false; radius: 6 }
              onClicked: editor.model.removeTag(modelData)
            }
          }
        }
        TextField {
          id: tagField
          objectName: "infoTagField"
          width: 140
          height: 32
          placeholderText: "Add a tag"
          placeholderTextColor: editor.pal.onSurfaceVariant
          maximumLength: editor.model ? editor.model.tagMaxChars : 100
          font: editor.pal.bodyMedium
          color: editor.pal.onSurface
          selectionColor: editor.pal.withOpacity(editor.pal.primary, 0.4)
          selectedTextColor: editor.pal.onSurface
          leftPadding: 0
          rightPadding: 0
          topPadding: 8
          bottomPadding: 8
          background: Rectangle {
            color: "transparent"
            Rectangle {
              anchors.bottom: parent.bottom
              width: parent.width
              height: tagField.activeFocus ? 2 : 1
              color: tagField.activeFocus ? editor.pal.primary : editor.pal.outlineVariant
            }
          }
          onTextEdited: if (editor.model) editor.model.setTagText(text)
          onAccepted: {
            if (!editor.model) return
            editor.model.submitTag()
            forceActiveFocus()
          }
          onActiveFocusChanged: if (editor.model) editor.model.setTagFocused(activeFocus)
          Keys.onTabPressed: (event) => { event.accepted = editor.model ? editor.model.tabTag() : false }
          Keys.onEscapePressed: {
            tagField.focus = false
            editor.leaveRequested()
          }
          Connections {
            target: editor.model
            function onTagFieldCleared() { tagField.clear() }
          }
        }
      }
      // The library's tags that fit what is typed, while the field has the focus.
      Flow {
        objectName: "infoTagSuggestions"
        width: parent.width
        spacing: 4
        visible: editor.model ? editor.model.tagFocused && editor.model.suggestions.length > 0 : false
        Repeater {
          model: editor.model ? editor.model.suggestions : []
          delegate: Rectangle {
            width: suggestion.implicitWidth + 24
            height: 28
            radius: 8
            color: editor.pal.secondaryContainer
            Text {
              id: suggestion
              anchors.centerIn: parent
              text: modelData
              textFormat: Text.PlainText
              font: editor.pal.labelLarge
              color: editor.pal.onSecondaryContainer
            }
            MouseArea {
              anchors.fill: parent
              cursorShape: Qt.PointingHandCursor
              onClicked: editor.model.pickSuggestion(modelData)
            }
          }
        }
      }
    }
  }
}
