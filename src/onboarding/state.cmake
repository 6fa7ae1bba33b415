# The onboarding state and the home page's places of the demonstration: its card and its
# completion sheet.
list(APPEND ONBOARDING_SOURCES useronboardingmanager.h useronboardingmanager.cpp)
list(APPEND ONBOARDING_QML_FILES GetStartedCard.qml CompletionView.qml)
