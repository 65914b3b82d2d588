import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// Adding a store step by step, or changing where one points: the flow's model decides the steps, the
// texts and the buttons; each step here only lays them out.
FlowFrame {
  id: storeFlow
  property QtObject flow: null
  stepKey: flow ? flow.step : undefined
  primaryLabel: flow ? flow.primaryLabel : ""
  primaryEnabled: flow ? flow.primaryEnabled : false
  secondaryLabel: flow ? flow.secondaryLabel : ""
  secondaryCancels: flow ? flow.step === "kind" : false
  backShown: flow ? flow.backShown : false
  onPrimaryPressed: flow.primary()
  onSecondaryPressed: flow.secondary()
  onBackPressed: flow.back()

  Connections {
    target: storeFlow.flow
    function onClosed() { storeFlow.close() }
    function onConfirmAsked(title, text, confirmLabel) {
      Dialogs.confirmDialog(storeFlow, {title: title, text: text, confirmLabel: confirmLabel},
                            (yes) => storeFlow.flow.answer(yes))
    }
  }

  stepDelegate: Component {
    FlowStep {
      id: step
      readonly property QtObject flow: storeFlow.flow
      readonly property var errors: flow ? flow.fieldErrors : ({})
      property bool showSecret: false
      scrolls: !(stepKey === "contents" && flow && flow.role === "photos")
      Component.onCompleted: {
        title = flow.title
        subtitle = flow.subtitle
        stepLine = flow.stepLine
        share = flow.stepShare
      }
      // Each switch makes a new layer: it makes only its own step's items, not every step's hidden.

      // Which service
      Loader {
        active: step.stepKey === "kind"
        visible: active
        Layout.fillWidth: true
        sourceComponent: ColumnLayout {
          spacing: 8
          FlowOption {
            objectName: "kindDropbox"
            title: "Dropbox"
            lines: ["Sign in. Ombrel gets a folder of its own there and sees nothing else."]
            autofocus: step.stepKey === "kind"
            onClicked: step.flow.chooseKind("dropbox")
          }
          FlowOption {
            objectName: "kindWebDav"
            title: "WebDAV"
            lines: ["Nextcloud, ownCloud or a NAS: the address of a folder, a user and an app password."]
            onClicked: step.flow.chooseKind("webdav")
          }
          FlowOption {
            objectName: "kindS3"
            title: "S3 bucket"
            lines: ["Hetzner, Cloudflare R2, Backblaze B2, AWS or MinIO: an endpoint, a bucket and keys."]
            onClicked: step.flow.chooseKind("s3")
          }
          Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: "Every store comes with the library to your other devices, encrypted with the library's key, so you sign in only once."
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
          }
        }
      }

      // Which offer
      Loader {
        active: step.stepKey === "provider"
        visible: active
        Layout.fillWidth: true
        sourceComponent: ColumnLayout {
          spacing: 8
          Repeater {
            model: step.stepKey === "provider" && step.flow ? step.flow.offers : []
            FlowOption {
              required property var modelData
              required property int index
              objectName: "offer" + index
              title: modelData.title
              lines: [modelData.line]
              autofocus: index === 0
              onClicked: step.flow.chooseOffer(index)
            }
          }
          FlowOption {
            objectName: "otherOffer"
            Layout.topMargin: 8
            title: step.flow && step.flow.kind === "webdav" ? "Another WebDAV server" : "Another S3 service"
            lines: ["The plain form, for one that is not listed."]
            onClicked: step.flow.chooseOffer(-1)
          }
        }
      }

      // How to reach it: a listed service's guide with its fields, the S3 or WebDAV form, or the browser
      Loader {
        active: step.stepKey === "connect"
        visible: active
        Layout.fillWidth: true
        sourceComponent: ColumnLayout {
          spacing: 8
          Loader {
            active: step.stepKey === "connect" && step.flow.guided
            visible: active
            Layout.fillWidth: true
            sourceComponent: GuidedConnectForm {
              flow: step.stepKey === "connect" && step.flow && step.flow.guided ? step.flow : null
              errors: step.errors
              showSecret: step.showSecret
              onSecretToggled: step.showSecret = !step.showSecret
            }
          }

          // The S3 form
          Loader {
            active: step.stepKey === "connect" && step.flow.kind === "s3" && !step.flow.guided
            visible: active
            Layout.fillWidth: true
            sourceComponent: ColumnLayout {
              enabled: step.flow.busy === ""
              spacing: 10
              FlowField {
                objectName: "endpoint"
                label: "Endpoint"
                placeholder: "https://…"
                text: step.flow.endpoint
                problem: step.errors.endpoint || ""
                onEdited: (value) => step.flow.endpoint = value
              }
              RowLayout {
                Layout.fillWidth: true
                spacing: 12
                FlowField {
                  Layout.alignment: Qt.AlignTop
                  label: "Region"
                  text: step.flow.region
                  onEdited: (value) => step.flow.region = value
                }
                FlowField {
                  Layout.alignment: Qt.AlignTop
                  objectName: "bucket"
                  label: "Bucket"
                  text: step.flow.bucket
                  problem: step.errors.bucket || ""
                  onEdited: (value) => step.flow.bucket = value
                }
              }
              FlowField {
                label: "Access key ID"
                text: step.flow.accessKey
                problem: step.errors.accessKey || ""
                onEdited: (value) => step.flow.accessKey = value
              }
              SecretField {
                Layout.fillWidth: true
                label: "Secret access key"
                text: step.flow.secret
                shown: step.showSecret
                errorText: step.errors.secret || ""
                onToggled: step.showSecret = !step.showSecret
                field.onTextEdited: step.flow.secret = field.text
              }
              Text {
                visible: step.flow.editing
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: "Leave empty to keep the stored one."
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
                maximumLineCount: 6
              }
              RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                  Layout.fillWidth: true
                  spacing: 2
                  Text {
                    textFormat: Text.PlainText
                    text: "Path-style addressing"
                    font: Theme.bodyLarge
                    color: Theme.onSurface
                  }
                  Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: "Bucket in the path, not the host name. On for MinIO and R2, off for Hetzner and AWS."
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                  }
                }
                AppSwitch {
                  checked: step.flow.pathStyle
                  onToggled: step.flow.pathStyle = checked
                  Accessible.name: "Path-style addressing"
                }
              }
            }
          }

          // The WebDAV form
          Loader {
            active: step.stepKey === "connect" && step.flow.kind === "webdav" && !step.flow.guided
            visible: active
            Layout.fillWidth: true
            sourceComponent: ColumnLayout {
              enabled: step.flow.busy === ""
              spacing: 10
              FlowField {
                objectName: "address"
                label: "Address of a folder"
                placeholder: "https://cloud.example.org/remote.php/dav/files/me/Ombrel"
                help: "An empty folder, used for nothing else."
                text: step.flow.address
                problem: step.errors.address || ""
                onEdited: (value) => step.flow.address = value
              }
              FlowField {
                label: "User"
                text: step.flow.user
                problem: step.errors.user || ""
                onEdited: (value) => step.flow.user = value
              }
              SecretField {
                Layout.fillWidth: true
                label: "App password"
                text: step.flow.secret
                shown: step.showSecret
                errorText: step.errors.secret || ""
                onToggled: step.showSecret = !step.showSecret
                field.onTextEdited: step.flow.secret = field.text
              }
              Text {
                visible: step.flow.editing
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: "Leave empty to keep the stored one."
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
                maximumLineCount: 6
              }
            }
          }

          // The browser sign-in
          Loader {
            active: step.stepKey === "connect" && (step.flow.kind === "dropbox" || step.flow.kind === "onedrive")
                    && !step.flow.signedIn && step.flow.busy === ""
            visible: active
            Layout.fillWidth: true
            sourceComponent: ColumnLayout {
              readonly property string provider: step.flow.kind === "onedrive" ? "Microsoft" : "Dropbox"
              spacing: 8
              Repeater {
                model: ["Your browser opens " + parent.provider + "'s sign-in page.",
                        "Allow Ombrel there. It asks for its own app folder, nothing more.",
                        "Come back here. The app checks that it can write to that folder."]
                RowLayout {
                  required property string modelData
                  required property int index
                  Layout.fillWidth: true
                  spacing: 0
                  Text {
                    Layout.preferredWidth: 24
                    Layout.alignment: Qt.AlignTop
                    textFormat: Text.PlainText
                    text: (index + 1) + "."
                    font: Theme.bodyMedium
                    color: Theme.onSurfaceVariant
                  }
                  Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: modelData
                    font: Theme.bodyMedium
                    color: Theme.onSurface
                    wrapMode: Text.Wrap
                  }
                }
              }
            }
          }
          Loader {
            active: step.stepKey === "connect" && step.flow.signedIn && step.flow.busy === "" && step.flow.error === ""
            visible: active
            Layout.fillWidth: true
            sourceComponent: FlowStatus {
              kind: "done"
              text: "Signed in to " + (step.flow.kind === "onedrive" ? "OneDrive" : "Dropbox") + "."
            }
          }
          Loader {
            active: step.stepKey === "connect" && step.flow.busy.startsWith("Waiting for the browser")
            visible: active
            sourceComponent: AppButton {
              objectName: "cancelSignIn"
              text: "Cancel sign-in"
              onClicked: step.flow.cancelSignIn()
            }
          }
        }
      }

      // The name
      Loader {
        active: step.stepKey === "name"
        visible: active
        Layout.fillWidth: true
        sourceComponent: ColumnLayout {
          spacing: 8
          RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
              Layout.preferredWidth: 22
              Layout.preferredHeight: 22
              radius: 11
              color: Theme.storeColor(step.flow.colour)
            }
            FlowField {
              objectName: "storeName"
              label: "Name"
              placeholder: step.flow.defaultName
              text: step.flow.name
              onEdited: (value) => step.flow.name = value
              input.inputMethodHints: Qt.ImhNone
            }
          }
          Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: "Its colour marks it in Storage, in Keep in and on every photo."
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
          }
        }
      }

      // What it holds
      Loader {
        active: step.stepKey === "holds"
        visible: active
        Layout.fillWidth: true
        sourceComponent: ColumnLayout {
          spacing: 8
          FlowOption {
            title: "Only what you send here"
            lines: ["Only the albums, folders and photos you choose. Thumbnails and the history stay in the home."]
            selected: step.flow.role === "photos"
            autofocus: step.stepKey === "holds"
            onClicked: step.flow.chooseRole("photos")
            Text {
              Layout.fillWidth: true
              textFormat: Text.PlainText
              text: step.flow.holds.free || ""
              font: Theme.bodySmall
              color: Theme.onSurface
              wrapMode: Text.Wrap
            }
          }
          FlowOption {
            title: "Everything"
            lines: ["A full copy of the library: thumbnails, the history and every photo and file not kept only elsewhere. If another store is lost, the library can move here."]
            selected: step.flow.role === "library"
            onClicked: step.flow.chooseRole("library")
            Repeater {
              model: step.stepKey === "holds" ? [
                {text: step.flow.holds.fit || "", warns: step.flow.holds.fitWarns === true},
                {text: step.flow.holds.holdsLibrary || "", warns: false},
                {text: step.flow.holds.sameProvider || "", warns: false},
                {text: step.flow.holds.blocked || "", warns: true}] : []
              Text {
                required property var modelData
                visible: modelData.text !== ""
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: modelData.text
                font: Theme.bodySmall
                color: modelData.warns ? Theme.error : Theme.onSurface
                wrapMode: Text.Wrap
              }
            }
          }
        }
      }

      // What goes there
      Loader {
        active: step.stepKey === "contents"
        visible: active
        Layout.fillWidth: true
        Layout.fillHeight: true
        sourceComponent: ColumnLayout {
          spacing: 8
          Text {
            visible: step.stepKey === "contents" && step.flow.role === "library"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: "Everything: thumbnails, the history and every photo and file. The copy starts once you add it and runs while the app is open; Activity shows how far."
            font: Theme.bodyMedium
            color: Theme.onSurface
            wrapMode: Text.Wrap
          }
          PlacementPicker {
            visible: step.stepKey === "contents" && step.flow.role === "photos"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: visible ? step.flow.picker : null
          }
          Text {
            visible: step.stepKey === "contents" && step.flow.role === "photos"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: "Or later: select photos anywhere and choose Keep in..., or open the store in Storage."
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
          }
        }
      }

      // Made when there is something to say: most steps are shown with none.
      Loader {
        active: (step.stepKey === "connect" || step.stepKey === "holds" || step.stepKey === "contents")
                && (step.flow.busy !== "" || step.flow.error !== "")
        visible: active
        Layout.fillWidth: true
        sourceComponent: FlowStatus {
          kind: step.flow.busy !== "" ? "busy" : "error"
          text: step.flow.busy !== "" ? step.flow.busy : step.flow.error
        }
      }
    }
  }
}
