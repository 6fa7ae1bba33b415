# The first-run demonstration: the get-started card, its demonstration box, the results sheet
# and the preview requests behind them.
list(APPEND ONBOARDING_SOURCES onboardingdemo.h onboardingdemo.cpp demonstrationbox.h demonstrationbox.cpp)
list(APPEND ONBOARDING_QML_FILES DemoInputBox.qml ContextResultsSheet.qml)
