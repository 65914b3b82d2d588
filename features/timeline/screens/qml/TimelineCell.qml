import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.Library

// One square of the photo grid. The grid places it and sets what it shows; selection, cursor and hover
// touch only the frame, the check mark and the shade, never the thumbnail.
Item {
  id: cell
  property int index: -1
  property string fileId: ""
  property bool large: false
  property bool isVideo: false
  property string durationText: ""
  property bool favorite: false
  // What the cell says to assistive technology; its badges say nothing of their own.
  property string label: ""
  Accessible.role: Accessible.Graphic
  Accessible.name: cell.label
  Accessible.selectable: true
  Accessible.selected: cell.selected
  // The icon of a saved edit's badge ("auto_awesome" or "tune"), empty without one.
  property string editMark: ""
  // The screen's own badge in the bottom-left corner (the trash's days left), empty without one.
  property string overlayText: ""
  // The screen's pill over the thumbnail ("Looks like"), at the bottom left before the other badges; empty
  // without one.
  property string pillText: ""
  // "", "waiting", "uploading" or "failed".
  property string pendingPhase: ""
  // The share sent of an upload under way, -1 before any, and how it is spoken.
  property real uploadFraction: -1
  property string uploadText: ""
  // Set for a plain file, which shows its name instead of a thumbnail.
  property string plainName: ""
  property string plainIcon: "insert_drive_file"
  // The frames the cell stands for (a folded stack above 1), or, in an unfolded run, the run's frames.
  property int burstCount: 1
  property bool burstOpen: false
  property bool burstFirst: false
  // How far in from the right a tap belongs to the stack's pill (the pill and the space around it); 0
  // without one. The grid reads it on a press.
  readonly property real burstZoneWidth: burstMark.item && burstMark.item.pill
      ? burstMark.item.pill.width + (burstMark.item.offersMerge ? 8 : 16) : 0
  // A folded stack whose frames can still become one photo: while the pointer is over it (and no
  // selection runs) it offers "Merge" beside its count, on a cell wide enough for both.
  property bool mergeable: false
  readonly property real mergeZoneWidth: burstMark.item && burstMark.item.mergePill ? burstMark.item.mergePill.width + 4 : 0
  property bool selected: false
  property bool selectionActive: false
  property bool focused: false
  property bool hovered: false
  // The viewer's picture flies over this cell: it stays empty until the picture lands.
  property bool flying: false
  opacity: flying ? 0 : 1
  // The grid shows a picture decoded ahead for the cell through it.
  readonly property alias thumbLoader: thumb.thumbLoader

  readonly property int motion: Theme.reducedMotion ? 0 : Theme.stateMs

  Rectangle {
    objectName: "cellTint"
    anchors.fill: parent
    color: Theme.selectionTint
    visible: cell.selected
  }

  Item {
    id: inner
    anchors.fill: parent
    scale: cell.selected ? 0.9 : 1.0
    Behavior on scale {
      NumberAnimation {
        duration: cell.motion
        easing.type: Easing.OutCubic
      }
    }

    CachedThumb {
      id: thumb
      objectName: "cellThumb"
      anchors.fill: parent
      // A selected thumbnail shrinks inside its tint with rounded corners.
      radius: cell.selected ? 12 : 0
      visible: cell.plainName === ""
      fileId: cell.plainName === "" ? cell.fileId : ""
      large: cell.large
    }

    // The plain file's name and the badges are made only for the cells that show them: most cells show
    // none, and a grid makes a screenful of cells at once.
    Loader {
      anchors.fill: parent
      active: cell.plainName !== ""
      sourceComponent: Component {
        PlainFileTile {
          objectName: "cellPlainFile"
          radius: cell.selected ? 12 : 0
          name: cell.plainName
          icon: cell.plainIcon
        }
      }
    }

    // The badges, made only for a cell that wears one.
    Loader {
      anchors.fill: parent
      active: cell.pendingPhase !== "" || cell.editMark !== "" || cell.isVideo || cell.favorite
          || cell.overlayText !== "" || cell.pillText !== ""
      sourceComponent: Component {
        Item {
          // Top right: the upload state of a file still on its way.
          Loader {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 4
            active: cell.pendingPhase !== ""
            sourceComponent: Component {
              CellBadge {
                objectName: "cellPendingBadge"
                ground: cell.pendingPhase === "failed" ? Theme.failureBadge : Theme.scrim
                icon: cell.pendingPhase === "failed" ? "error" : cell.pendingPhase === "uploading" ? "" : "schedule"
                tip: cell.pendingPhase === "failed" ? "Upload failed. Open Failed uploads."
                    : cell.pendingPhase === "uploading" ? "Uploading" : "Waiting to upload. Not in the library yet."
                Canvas {
                  id: ring
                  objectName: "cellUploadRing"
                  visible: cell.pendingPhase === "uploading"
                  anchors.centerIn: parent
                  width: 12
                  height: 12
                  readonly property real fraction: cell.uploadFraction
                  onFractionChanged: requestPaint()
                  Accessible.role: Accessible.ProgressBar
                  Accessible.name: cell.uploadText
                  onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 2
                    ctx.strokeStyle = Theme.withOpacity(Theme.onFloating, 0.24)
                    ctx.beginPath()
                    ctx.arc(6, 6, 5, 0, Math.PI * 2)
                    ctx.stroke()
                    ctx.strokeStyle = "white"
                    ctx.beginPath()
                    const sweep = fraction > 0 ? fraction : 0.25
                    ctx.arc(6, 6, 5, -Math.PI / 2, -Math.PI / 2 + Math.PI * 2 * sweep)
                    ctx.stroke()
                  }
                  // Without a share yet the ring spins.
                  RotationAnimation on rotation {
                    from: 0
                    to: 360
                    duration: Theme.spinnerTurnMs
                    loops: Animation.Infinite
                    running: ring.visible && cell.uploadFraction <= 0 && !Theme.reducedMotion
                  }
                }
              }
            }
          }

          Loader {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 4
            active: cell.editMark !== "" && cell.pendingPhase === ""
            sourceComponent: Component {
              CellBadge {
                objectName: "cellEditedBadge"
                icon: cell.editMark
              }
            }
          }

          Loader {
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            anchors.margins: 4
            active: cell.isVideo
            sourceComponent: Component {
              CellBadge {
                objectName: "cellVideoBadge"
                icon: "play_arrow"
                text: cell.durationText
              }
            }
          }

          Loader {
            id: pillSlot
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.margins: 4
            active: cell.pillText !== ""
            sourceComponent: Component {
              CellBadge {
                objectName: "cellPill"
                radius: 4
                text: cell.pillText
              }
            }
          }
          // The bottom left's badges come after the screen's pill.
          readonly property real leftAfterPill: pillSlot.active && pillSlot.item ? pillSlot.item.width + 8 : 4

          Loader {
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.margins: 4
            anchors.leftMargin: parent.leftAfterPill
            active: cell.favorite
            sourceComponent: Component {
              CellBadge {
                objectName: "cellFavoriteBadge"
                icon: "favorite"
              }
            }
          }

          Loader {
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.margins: 4
            anchors.leftMargin: parent.leftAfterPill
            active: cell.overlayText !== ""
            sourceComponent: Component {
              CellBadge {
                objectName: "cellOverlayBadge"
                text: cell.overlayText
              }
            }
          }
        }
      }
    }

    // A stack's marks: the count of a folded stack, and on an unfolded run a bar under every frame with
    // the fold pill on the first. The pill's taps are the grid's (it knows the zone); it only shows.
    Loader {
      id: burstMark
      anchors.fill: parent
      active: (cell.burstCount > 1 && !cell.burstOpen) || cell.burstOpen
      sourceComponent: Component {
        Item {
          readonly property Item pill: pillLoader.item
          readonly property Item mergePill: mergeLoader.item
          readonly property bool offersMerge: cell.mergeable && cell.hovered && !cell.selectionActive && !cell.burstOpen
              && cell.width >= 140 * Theme.textScale
          Rectangle {
            objectName: "cellBurstBar"
            visible: cell.burstOpen
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 3
            color: Theme.primary
          }
          Loader {
            id: pillLoader
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 4
            anchors.bottomMargin: 4
            active: !cell.burstOpen || cell.burstFirst
            sourceComponent: Component {
              CellBadge {
                objectName: "cellBurstPill"
                readonly property string label: cell.burstOpen ? "Fold the " + cell.burstCount + " frames"
                                                               : "Show the " + cell.burstCount + " frames here"
                icon: cell.burstOpen ? "unfold_less" : "burst_mode"
                text: cell.burstCount
                tip: label + " (B)"
                Accessible.ignored: false
                Accessible.role: Accessible.Button
                Accessible.name: label
                HoverHandler { id: pillHover }
                ToolTip.visible: pillHover.hovered
                ToolTip.text: tip
                ToolTip.delay: Theme.tooltipDelayMs
              }
            }
          }
          Loader {
            id: mergeLoader
            anchors.right: pillLoader.left
            anchors.bottom: parent.bottom
            anchors.rightMargin: 4
            anchors.bottomMargin: 4
            active: parent.offersMerge
            sourceComponent: Component {
              CellBadge {
                objectName: "cellMergePill"
                icon: "layers"
                text: "Merge"
                tip: "Merge into one photo"
                Accessible.ignored: false
                Accessible.role: Accessible.Button
                Accessible.name: tip
                opacity: 0
                Component.onCompleted: opacity = 1
                Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
                HoverHandler { id: mergeHover }
                ToolTip.visible: mergeHover.hovered
                ToolTip.text: tip
                ToolTip.delay: Theme.tooltipDelayMs
              }
            }
          }
        }
      }
    }

    // The shade and the check mark are made while shown or fading out: most cells never show them.
    Loader {
      id: shade
      // Set by the shade: still faded in part.
      property bool showing: false
      anchors.fill: parent
      active: cell.hovered || showing
      sourceComponent: Component {
        Rectangle {
          objectName: "cellHoverShade"
          radius: cell.selected ? 12 : 0
          color: Theme.hoverTint
          // Made hidden, so that it fades in.
          opacity: 0
          Component.onCompleted: opacity = Qt.binding(() => cell.hovered ? 1 : 0)
          onOpacityChanged: shade.showing = opacity > 0
          Behavior on opacity {
            NumberAnimation {
              duration: cell.motion
              easing.type: Easing.OutCubic
            }
          }
        }
      }
    }
  }

  // The check mark: while a selection is active, or while hovered at 0.7 strength.
  Loader {
    id: check
    readonly property bool shown: cell.selectionActive || cell.hovered
    // Set by the mark: still faded in part.
    property bool showing: false
    x: 6
    y: 6
    width: 22
    height: 22
    active: shown || showing
    sourceComponent: Component {
      Item {
        objectName: "cellCheck"
        readonly property real strength: cell.selectionActive ? 1 : 0.7
        opacity: 0
        Component.onCompleted: opacity = Qt.binding(() => check.shown ? 1 : 0)
        onOpacityChanged: check.showing = opacity > 0
        Behavior on opacity {
          NumberAnimation {
            duration: cell.motion
            easing.type: Easing.OutCubic
          }
        }
        Rectangle {
          anchors.fill: parent
          radius: width / 2
          color: cell.selected ? Theme.primary : Theme.withOpacity(Theme.scrim, 0.3 * parent.strength)
          border.width: cell.selected ? 0 : 1.5
          border.color: Theme.withOpacity(Theme.onFloating, parent.strength)
        }
        // Its tick is text: made only for a selected cell.
        Loader {
          anchors.centerIn: parent
          active: cell.selected
          sourceComponent: Component {
            Icon {
              name: "check"
              size: 16
              color: Theme.onPrimary
            }
          }
        }
      }
    }
  }

  Rectangle {
    objectName: "cellFocusRing"
    anchors.fill: parent
    visible: cell.focused
    color: "transparent"
    border.width: 2
    border.color: Theme.primary
  }

  component CellBadge: Rectangle {
    property string icon: ""
    property string text: ""
    property string tip: ""
    property color ground: Theme.scrim
    width: Math.max(height, row.implicitWidth + 8)
    height: 18
    radius: 9
    color: ground
    Accessible.ignored: true
    Row {
      id: row
      anchors.centerIn: parent
      spacing: 2
      Icon {
        visible: name !== ""
        name: parent.parent.icon
        size: 12
        color: "white"
      }
      Text {
        textFormat: Text.PlainText
        visible: text !== ""
        text: parent.parent.text
        font: Theme.labelSmall
        color: "white"
        anchors.verticalCenter: parent.verticalCenter
      }
    }
  }
}
