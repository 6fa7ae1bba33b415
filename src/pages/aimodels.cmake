# The AI and models page.
list(APPEND PAGES_SOURCES aimodelspage.h aimodelspage.cpp)
list(APPEND PAGES_QML_FILES AIModelsView.qml)
