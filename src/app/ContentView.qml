import QtQuick
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.App
import Tavlen.Stats
import Tavlen.Pages
import Tavlen.Onboarding

// The main window: the model-download bar above the sidebar and the selected page.
Rectangle {
    id: root
    objectName: "ContentView"

    // Bound by the composition root to the Whisper model download.
    property real downloadProgress: 0
    property bool isDownloading: false

    readonly property var pages: ({
            "HomeView": homePage,
            "SettingsView": settingsPage,
            "AIModelsView": aiModelsPage,
            "PromptsPageView": promptsPage,
            "DictionaryView": dictionaryPage,
            "HowToUseView": howToUsePage,
            "ComparisonTestView": comparisonTestPage
        })

    color: "#ffffff"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ProgressBarView {
            Layout.fillWidth: true
            progress: root.downloadProgress
            isVisible: root.isDownloading
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            SidebarView {
                Layout.preferredWidth: 240
                Layout.minimumWidth: 220
                Layout.maximumWidth: 280
                Layout.fillHeight: true
            }

            Rectangle {
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                color: "#d9d9de"
            }

            // A page's own state lasts while it stays selected: the loader drops it on a change.
            Loader {
                id: detail
                objectName: "detail"
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: root.pages[NavigationModel.pageForSelection(AppState.selection)]
            }
        }
    }

    Component {
        id: homePage
        HomeView {}
    }
    Component {
        id: settingsPage
        SettingsView {}
    }
    Component {
        id: aiModelsPage
        AIModelsView {}
    }
    Component {
        id: promptsPage
        PromptsPageView {}
    }
    Component {
        id: dictionaryPage
        DictionaryView {}
    }
    Component {
        id: howToUsePage
        HowToUseView {}
    }
    Component {
        id: comparisonTestPage
        ComparisonTestView {}
    }
}
