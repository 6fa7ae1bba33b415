# The custom prompts page, its cards and the prompt editor.
list(APPEND PAGES_SOURCES
    promptspagemodel.h promptspagemodel.cpp
    prompteditormodel.h prompteditormodel.cpp
)
list(APPEND PAGES_QML_FILES
    PromptsPageView.qml
    CustomPromptsView.qml
    ContextRowCard.qml
    AppLogoView.qml
    CustomPromptEditor.qml
)
