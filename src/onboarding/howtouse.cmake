# The how-to-use page.
list(APPEND ONBOARDING_QML_FILES HowToUseView.qml StepCard.qml AppCategoryRow.qml)
