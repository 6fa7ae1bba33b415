# The permission screen and its learn step.
list(APPEND ONBOARDING_SOURCES
    permissionsstepmodel.h permissionsstepmodel.cpp
    tutorialtexts.h tutorialtexts.cpp
)
list(APPEND ONBOARDING_QML_FILES
    PermissionsView.qml PermissionsProgressView.qml PermissionsStepView.qml PermissionCard.qml
    LearnStepView.qml TutorialCard.qml OnboardingButton.qml
)
