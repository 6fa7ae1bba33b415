# The dictation shortcut's display text for the views, and the texts that say why a permission is missing.
list(APPEND CORE_SOURCES
    dictationshortcut.h dictationshortcut.cpp
    permissionreason.h permissionreason.cpp
)
