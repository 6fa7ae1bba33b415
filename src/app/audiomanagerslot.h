#pragma once

#include <QObject>
#include <functional>

class OverlayManager;
class RootViewModel;
class TextProcessor;

// The dictation controller's place in the composition root, filled by the application with the
// controller's own operations.
struct AudioManagerSlot {
    // The controller's shared instance, created on first use.
    std::function<QObject *()> shared;
    // Hands the controller its overlay and enhancement client.
    std::function<void(QObject *controller, OverlayManager *overlay, TextProcessor *processor)> wire;
    // The controller's stop dispatch (engine path or direct recogniser).
    std::function<void(QObject *controller)> stopRecording;
    // Binds the root view's microphone, speech and status-resolved inputs to the controller
    // and makes its refresh request call the controller's status check.
    std::function<void(QObject *controller, RootViewModel *model)> bindPermissions;
};
