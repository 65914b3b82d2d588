import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Ombrel.Ui

// The toast host's view: the pill of the toast on screen, at the bottom centre of the window and above
// every dialog. Put one in the window; `host.show(...)` or the process-wide showToast reach it.
Item {
  id: layer
  readonly property alias host: host
  property real motion: 0

  ToastHost {
    id: host
    onChanged: layer.follow()
  }

  function follow() {
    if (host.hasToast && !host.closing) {
      hideMotion.stop()
      if (motion < 1 && !showMotion.running) showMotion.start()
    } else if (host.closing && !hideMotion.running) {
      showMotion.stop()
      hideMotion.start()
    }
  }

  NumberAnimation {
    id: showMotion
    target: layer; property: "motion"; to: 1; duration: Theme.motion(180)
    easing.type: Easing.Bezier; easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1, 1]
  }
  NumberAnimation {
    id: hideMotion
    target: layer; property: "motion"; to: 0; duration: Theme.motion(100)
    easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0.0, 1.0, 1.0, 1, 1]
    onFinished: if (host.closing) host.motionDismissed()
  }

  Popup {
    id: popup
    objectName: "toastPill"
    parent: T.Overlay.overlay
    z: 1000
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    visible: host.hasToast
    padding: 0
    readonly property real windowWidth: parent ? parent.width : 0
    readonly property real windowHeight: parent ? parent.height : 0
    readonly property color fill: host.isError ? Theme.errorContainer : Theme.floatingSurface
    readonly property color ink: host.isError ? Theme.onErrorContainer : Theme.onFloating
    readonly property color actionInk: host.isError ? Theme.onErrorContainer : Theme.floatingAction

    width: Math.min(implicitContentWidth, 480, windowWidth - 32)
    x: (windowWidth - width) / 2
    y: windowHeight - host.bottomOffset(windowWidth, windowHeight) - height
       + (host.closing ? 0 : (1 - layer.motion) * 8)
    opacity: layer.motion
    enter: null
    exit: null

    background: Rectangle {
      radius: 22
      color: popup.fill
      Behavior on color { ColorAnimation { duration: Theme.stateMs; easing.type: Easing.OutCubic } }
      // On the near-black window the floating grey alone hardly stands out: an outline sets it off.
      border.width: Theme.dark && !host.isError ? 1 : 0
      border.color: Theme.outline
    }

    contentItem: Item {
      implicitWidth: row.implicitWidth
      implicitHeight: Math.max(44, row.implicitHeight)
      Accessible.role: Accessible.AlertMessage
      Accessible.name: host.message

      HoverHandler {
        enabled: !host.closing
        cursorShape: Qt.PointingHandCursor
        // Turning the handler off as the toast closes ends its hover; telling the host then would
        // change the host while this very binding is being written.
        onHoveredChanged: if (!host.closing) hovered ? host.pointerEntered() : host.pointerExited()
      }
      TapHandler {
        enabled: !host.closing
        onTapped: host.dismiss()
      }

      RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        opacity: 1
        property int swap: host.replacements
        onSwapChanged: { opacity = 0; crossFade.restart() }
        NumberAnimation on opacity {
          id: crossFade
          running: false
          to: 1
          duration: Theme.stateMs
          easing.type: Easing.OutCubic
        }

        Rectangle {
          visible: host.isError
          Layout.leftMargin: 14
          Layout.rightMargin: 10
          width: 18
          height: 18
          radius: 9
          color: "transparent"
          border.width: 2
          border.color: popup.ink
          Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: "!"
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.bold: true
            color: popup.ink
          }
        }
        Text {
          textFormat: Text.PlainText
          Layout.fillWidth: true
          Layout.maximumWidth: 440
          Layout.leftMargin: host.isError ? 0 : 20
          Layout.rightMargin: host.actionLabel !== "" ? 6 : 20
          Layout.topMargin: 10
          Layout.bottomMargin: 10
          text: host.message
          font: Theme.bodyMedium
          color: popup.ink
          wrapMode: Text.Wrap
          maximumLineCount: 6
          elide: Text.ElideRight
        }
        Repeater {
          model: [host.secondActionLabel, host.actionLabel]
          AbstractButton {
            required property string modelData
            required property int index
            visible: modelData !== ""
            Layout.rightMargin: index === 1 ? 6 : 0
            implicitWidth: Math.max(44, label.implicitWidth + 24)
            implicitHeight: 44
            onClicked: host.runAction(index === 1 ? 0 : 1)
            contentItem: Text {
              id: label
              textFormat: Text.PlainText
              text: modelData
              font: Theme.labelLarge
              color: popup.actionInk
              horizontalAlignment: Text.AlignHCenter
              verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
              radius: 18
              color: popup.actionInk
              opacity: parent.hovered ? 0.08 : 0
            }
          }
        }
      }
    }
  }
}
