# The window's dialogs and resources: the Options dialog (Settings), the help window (howto),
# the About text, the icons and the help document. Paths are relative to marker-tool/ui/; the
# library that takes them needs AUTOUIC, AUTOMOC and AUTORCC, and links marker_logic.
set(TESSARY_UI_DIALOG_SOURCES
  settingsdialog.cpp settingsdialog.h settingsdialog.ui
  howto.cpp howto.h howto.ui
  abouttext.cpp abouttext.h
  dialogresources.cpp dialogresources.h
  resources.qrc
)
