import QtQuick
import Ombrel.Ui

// How the app lives beside its window: keep running with the window closed, the hourly run after it
// quit, and open at login. A switch moves once the host has taken the change.
Column {
  id: rows
  property QtObject model: null
  objectName: "menuBarSettingsRows"

  AppRow {
    objectName: "keepRunningRow"
    width: rows.width
    iconName: "cloud_upload"
    title: "Keep backing up when the window is closed"
    titleLines: 2
    subtitle: rows.model ? rows.model.keepRunningSubtitle : ""
    switchValue: rows.model ? rows.model.keepRunningOn : true
    switchAction: rows.model && rows.model.keepRunningEnabled ? ((on) => rows.model.switchKeepRunning(on)) : null
  }
  AppRow {
    objectName: "hourlyRunRow"
    visible: rows.model !== null && rows.model.hourlyShown
    width: rows.width
    iconName: "schedule"
    title: "Finish uploads after the app quits"
    titleLines: 2
    subtitle: rows.model ? rows.model.hourlySubtitle : ""
    switchValue: rows.model ? rows.model.hourlyOn : false
    switchAction: rows.model && rows.model.hourlyEnabled ? ((on) => rows.model.switchHourlyRun(on)) : null
  }
  AppRow {
    objectName: "openAtLoginRow"
    width: rows.width
    iconName: "login"
    title: "Open at login"
    // One line: beside a short title a wrapping subtitle would make the row taller than the others.
    subtitleLines: 1
    subtitle: rows.model ? rows.model.loginSubtitle : ""
    switchValue: rows.model ? rows.model.loginOn : false
    switchAction: rows.model && rows.model.loginEnabled ? ((on) => rows.model.switchOpenAtLogin(on)) : null
  }
}
