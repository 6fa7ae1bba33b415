# The DictionaryView page.
list(APPEND PAGES_QML_FILES DictionaryView.qml)
list(APPEND PAGES_SOURCES dictionarypagemodel.h dictionarypagemodel.cpp)
list(APPEND PAGES_QML_FILES DictionaryRowView.qml DictionaryEntryEditor.qml)
list(APPEND PAGES_QML_FILES ProminentButton.qml)
