import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Upload

// The thin bar under the pages: what uploads (or, when quiet, the sync) do now, a progress line on top
// and one action at the end. Without anything to say it takes no space.
Item {
  id: bar
  property QtObject model: null
  readonly property bool shown: model !== null && !model.empty
  objectName: "uploadStatusBar"
  implicitHeight: shown ? 40 : 0
  height: implicitHeight
  clip: true
  opacity: shown ? 1 : 0
  Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }

  Accessible.role: Accessible.StatusBar
  Accessible.name: model ? (model.name !== "" ? model.name + ", " : "") + model.text : ""

  Rectangle {
    anchors.fill: parent
    color: Theme.surfaceContainerLow
  }

  TapHandler {
    onTapped: if (bar.model) bar.model.open()
  }

  // The activity view: the side sheet or the page, as the other screens open it.
  UploadsOpener {
    id: opener
  }
  Connections {
    target: bar.model
    function onOpenRequested() { opener.openUploads() }
  }

  AppProgress {
    id: line
    anchors.left: parent.left
    anchors.right: parent.right
    height: 2
    value: bar.model ? bar.model.progress : 0
    paused: !bar.model || !bar.model.highlighted
  }

  RowLayout {
    anchors.fill: parent
    anchors.topMargin: 2
    anchors.leftMargin: 12
    anchors.rightMargin: 4
    spacing: 12

    Item {
      id: named
      Layout.fillWidth: true
      Layout.fillHeight: true
      readonly property string name: bar.model ? bar.model.name : ""
      readonly property string rest: bar.model ? bar.model.text : ""
      // The name gives way to the rest of the line when less than 48 pixels would remain for it.
      readonly property bool withName: name !== "" && width - restMetrics.advanceWidth >= 48
      TextMetrics {
        id: restMetrics
        font: Theme.bodyMedium
        text: ", " + named.rest
      }
      OneLineText {
        id: nameText
        objectName: "barName"
        visible: named.withName
        anchors.verticalCenter: parent.verticalCenter
        // Beside a name the rest keeps its whole width and the name gives way.
        width: Math.min(implicitWidth, named.width - restText.implicitWidth)
        text: named.name
        font: Theme.bodyMedium
        color: Theme.onSurface
      }
      OneLineText {
        id: restText
        objectName: "barText"
        anchors.verticalCenter: parent.verticalCenter
        x: named.withName ? Math.min(nameText.width, nameText.contentWidth) : 0
        width: named.withName ? implicitWidth : named.width
        text: named.withName ? ", " + named.rest : named.rest
        font: Theme.bodyMedium
        color: bar.model && bar.model.textIsError ? Theme.error : Theme.onSurface
      }
    }
    Text {
      textFormat: Text.PlainText
      visible: bar.model !== null && bar.model.aside !== ""
      text: bar.model ? bar.model.aside : ""
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
    }
    OneLineText {
      objectName: "barFailed"
      visible: text !== ""
      Layout.maximumWidth: bar.width / 3
      text: bar.model ? bar.model.failedLine : ""
      font: Theme.bodySmall
      color: Theme.error
    }
    // The action cross-fades; only the one shown takes space and input.
    Item {
      readonly property string action: bar.model ? bar.model.action : "none"
      Layout.preferredWidth: action === "pause" ? pauseButton.implicitWidth
          : action === "resume" ? resumeButton.implicitWidth : 0
      Layout.preferredHeight: 38
      Layout.alignment: Qt.AlignVCenter
      ToolButton {
        id: pauseButton
        objectName: "barPause"
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 44
        implicitHeight: 38
        opacity: parent.action === "pause" ? 1 : 0
        visible: opacity > 0
        enabled: parent.action === "pause"
        Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
        Accessible.name: "Pause"
        ToolTip.visible: hovered
        ToolTip.text: "Pause"
        ToolTip.delay: Theme.tooltipDelayMs
        onClicked: bar.model.pause()
        contentItem: Item {
          UploadIcon { anchors.centerIn: parent; width: 16; height: 16; name: "pause"; ink: Theme.onSurface }
        }
        background: ToolBackground { radius: 19 }
      }
      AppButton {
        id: resumeButton
        objectName: "barResume"
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        implicitHeight: 32
        leftPadding: 12
        rightPadding: 12
        text: "Resume"
        opacity: parent.action === "resume" ? 1 : 0
        visible: opacity > 0
        enabled: parent.action === "resume"
        Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
        onClicked: bar.model.resume()
      }
    }
  }
}
