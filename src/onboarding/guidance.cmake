# The help, what's-new and privacy sheets, and the privacy banner of the dashboard.
list(APPEND ONBOARDING_QML_FILES
    GuidanceSheetFrame.qml
    HelpView.qml
    WhatsNewView.qml
    PrivacyBanner.qml
    PrivacyDetailsView.qml
)
