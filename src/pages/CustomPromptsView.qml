pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Pages

// One card per application context; a card opens the prompt editor in a sheet.
Item {
    id: root

    // The context whose editor is open; empty while browsing.
    property string selectedContext: ""
    // The text the editor opens with; kept after it closes, replaced at the next open.
    property string editingPrompt: ""

    readonly property int columns: Math.max(1, Math.floor((width + 14) / (280 + 14)))

    function openEditor(contextId) {
        root.editingPrompt = prompts.promptText(contextId);
        root.selectedContext = contextId;
    }
    function savePrompt(contextId) {
        prompts.savePrompt(contextId, root.editingPrompt);
        root.selectedContext = "";
    }
    function resetPrompt(contextId) {
        prompts.resetPrompt(contextId);
        root.selectedContext = "";
    }
    function closeEditor() {
        root.selectedContext = "";
    }

    implicitHeight: grid.implicitHeight

    PromptsPageModel {
        id: prompts
        settings: SettingsManager
    }

    GridLayout {
        id: grid
        width: root.width
        columns: root.columns
        columnSpacing: 14
        rowSpacing: 14

        Repeater {
            model: prompts
            delegate: ContextRowCard {
                required property string contextId
                required property string displayName
                required property string iconName
                required property bool hasCustomPrompt
                required property var visibleLogos
                required property int hiddenLogoCount

                Layout.fillWidth: true
                Layout.minimumWidth: 280
                objectName: "card." + contextId
                title: displayName
                symbol: iconName
                isCustom: hasCustomPrompt
                logos: visibleLogos
                extraLogoCount: hiddenLogoCount
                onTapped: root.openEditor(contextId)
            }
        }
    }

    Sheet {
        id: editorSheet
        objectName: "editorSheet"
        title: "Custom Prompt Editor"
        closesOnPressOutside: false
        presented: root.selectedContext !== ""
        onDismissed: root.closeEditor()

        CustomPromptEditor {
            contextId: root.selectedContext
            prompt: root.editingPrompt
            onSave: function(text) {
                root.editingPrompt = text;
                root.savePrompt(root.selectedContext);
            }
            onDeleteRequested: root.resetPrompt(root.selectedContext)
            onCancel: root.closeEditor()
        }
    }
}
