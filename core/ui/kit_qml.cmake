# The kit's QML module (Ombrel.Ui), included from the folder that makes ombrel_app: compiled ahead of time,
# Qt makes a dependency cycle (the library's moc, the module's type list and the compiled QML) when the module
# is declared in another folder than its library. The files keep their resource paths, qml/<name>.qml.
#
# Compiled ahead of time, unlike most modules: every screen and the app's window are built from the kit, and
# Qt 6.4's disk cache rejects every file with inline components (a checksum mismatch), so ScreenPage.qml,
# which holds every page, and AppMenuBar.qml were compiled again on every start. Cold, qmlcachegen and the
# compiles of its output cost about 0.7 CPU-s a file.
file(GLOB kit_qml RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/qml/*.qml")
foreach(qml_file IN LISTS kit_qml)
  get_filename_component(qml_name "${qml_file}" NAME)
  set_source_files_properties("${qml_file}" PROPERTIES QT_RESOURCE_ALIAS "qml/${qml_name}")
endforeach()
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/qml/Dialogs.qml" PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
# The module's types are registered when the library loads, so it needs no plugin.
qt_add_qml_module(ombrel_app
  URI Ombrel.Ui
  VERSION 1.0
  NO_PLUGIN
  RESOURCE_PREFIX /qt/qml
  OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Ombrel/Ui"
  QML_FILES ${kit_qml})
