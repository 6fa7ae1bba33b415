pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Account

// The sign-in screen: Google sign-in or on as a guest. It fits the fixed 900 by 640 window.
Rectangle {
    id: root

    objectName: "LoginView"
    color: "#E3E3E8" // the under-page background

    function continueWithGoogle() {
        AnalyticsManager.trackButtonClick("Login Continue with Google",
                                          { "onboarding_step": "login", "onboarding_variant": "google" });
        AuthViewModel.continueWithGoogle();
    }

    function continueAsGuest() {
        AnalyticsManager.trackButtonClick("Login Continue as Guest",
                                          { "onboarding_step": "login", "onboarding_variant": "guest" });
        AuthViewModel.continueAsGuest();
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: parent.width
            height: Math.max(implicitHeight, root.height)
            spacing: 8

            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 20
            }

            Item {
                id: card

                objectName: "loginCard"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(DesignTokens.loginCardMaxWidth, root.width - 2 * DesignTokens.spacingXL)
                implicitHeight: cardColumn.implicitHeight + 2 * 28

                // The shadow: black at 33 % spread 10 px around the card.
                Repeater {
                    model: 5
                    Rectangle {
                        required property int index
                        anchors.fill: parent
                        anchors.margins: -2 * (index + 1)
                        radius: 16 + 2 * (index + 1)
                        color: "transparent"
                        border.width: 2
                        border.color: Qt.rgba(0, 0, 0, 0.33 * (5 - index) / 30)
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 16
                    color: Qt.rgba(1, 1, 1, 0.82) // the regular material
                    border.width: 1
                    border.color: DesignTokens.quaternaryStroke
                }

                ColumnLayout {
                    id: cardColumn
                    anchors.fill: parent
                    anchors.margins: 28
                    spacing: 24

                    // Header
                    ColumnLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 8
                        Image {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredWidth: 56
                            Layout.preferredHeight: 56
                            source: Qt.resolvedUrl("images/logo.svg")
                            sourceSize.width: 112
                            sourceSize.height: 112
                            fillMode: Image.PreserveAspectFit
                            Accessible.role: Accessible.Graphic
                            Accessible.name: "Tavlen"
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Layout.alignment: Qt.AlignHCenter
                            text: "Welcome Back"
                            font.pixelSize: 28
                            font.bold: true
                            color: DesignTokens.primaryText
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: cardColumn.width
                            text: "Turn broken thoughts into clear, polished writing."
                            wrapMode: Text.WordWrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: 13
                            color: DesignTokens.secondaryText
                        }
                    }

                    // Subtitle
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 8
                        Layout.bottomMargin: 8
                        text: "Sign in to access your account."
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: DesignTokens.primaryText
                    }

                    // Error banner
                    Rectangle {
                        objectName: "errorBanner"
                        visible: AuthViewModel.errorMessage.length > 0
                        Layout.fillWidth: true
                        implicitHeight: bannerRow.implicitHeight + 24
                        radius: 8
                        color: Qt.rgba(1, 0.23, 0.19, 0.10)
                        border.width: 1
                        border.color: Qt.rgba(1, 0.23, 0.19, 0.30)

                        RowLayout {
                            id: bannerRow
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 12
                            SymbolIcon {
                                Layout.alignment: Qt.AlignVCenter
                                name: "exclamationmark.triangle"
                                size: 16
                                color: DesignTokens.systemRed
                            }
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                objectName: "errorText"
                                Layout.fillWidth: true
                                text: AuthViewModel.errorMessage
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                horizontalAlignment: Text.AlignLeft
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                color: DesignTokens.systemRed
                            }
                        }
                    }

                    // Google button
                    SocialButtonRow {
                        objectName: "googleRow"
                        Layout.fillWidth: true
                        enabled: !AuthViewModel.isLoading
                        label: "Continue with Google"
                        image: Qt.resolvedUrl("images/logo_google.svg")
                        fallbackSymbol: "g.circle.fill"
                        tint: Qt.rgba(66 / 255, 133 / 255, 244 / 255, 1)
                        action: root.continueWithGoogle
                    }

                    // Rule
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
                    }
                }
            }

            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 16
            }

            Button {
                objectName: "guestButton"
                visible: AuthViewModel.shouldShowSignIn
                Layout.alignment: Qt.AlignHCenter
                flat: true
                text: "Continue as Guest"
                background: null
                contentItem: Text {
                    text: "Continue as Guest"
                    font.pixelSize: 13
                    color: DesignTokens.secondaryText
                }
                Accessible.name: "Continue as Guest"
                // Qt 6.4 Controls buttons do not act on the AT-SPI press by themselves.
                Accessible.onPressAction: root.continueAsGuest()
                onClicked: root.continueAsGuest()
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 8
                Layout.maximumWidth: root.width - 2 * DesignTokens.spacingXL
                text: "By signing up, you agree to our Terms of Service and Privacy Policy."
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 11
                color: DesignTokens.secondaryText
            }
        }
    }

    Component.onCompleted: AnalyticsManager.trackSectionView("Login", { "onboarding_step": "login" })
}
