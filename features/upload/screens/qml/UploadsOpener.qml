import QtQuick
import Ombrel.Ui
import Ombrel.Upload

// Opens the activity view for the screen that holds it: the side sheet on a wide window, the page at
// "/uploads" on a narrow one. The status bar holds one, and other screens find it by name.
Item {
  id: opener
  objectName: "uploadsOpener"

  function openUploads() {
    const details = FeatureScreens.modelOf("UploadDetailsScreen")
    if (details && details.opensAsSheet(opener.Window.width)) {
      const sheet = sideSheet.createObject(opener, {model: details})
      sheet.open()
    } else if (AppRoot.shell) {
      AppRoot.shell.push("/uploads")
    }
  }

  // The review is a page of the whole window: it goes on the outermost navigator, also from a screen
  // inside a branch.
  function rootContext() {
    let context = opener
    for (let at = opener; at && at.parent; at = at.parent) {
      if (at.parent.isNavigator === true) context = at
    }
    return context
  }

  Component {
    id: sideSheet
    UploadSideSheet {
      objectName: "uploadSideSheet"
      // The failed uploads, the review and the work rows' screens open as pages once the sheet has made way.
      onFinished: (value) => {
        destroy()
        if (value === "failed" && AppRoot.shell) AppRoot.shell.push("/diagnostics/uploads")
        else if (value === "review") PageRoutes.pushRouteWithContainer(opener.rootContext(), reviewPage, "", {model: FeatureScreens.modelOf("NotInLibraryScreen")})
        else if (value && value.location && AppRoot.shell) {
          if (value.push) AppRoot.shell.push(value.location)
          else AppRoot.shell.go(value.location)
        }
      }
    }
  }
  Component {
    id: reviewPage
    NotInLibraryScreen {
      id: reviewScreen
      canGoBack: true
      onBack: PageRoutes.pop(reviewScreen)
    }
  }
}
