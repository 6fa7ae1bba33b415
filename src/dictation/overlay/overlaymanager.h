#pragma once

#include "core/sharedinstance.h"
#include "text/rewriteoverlay.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class QQuickView;
class SettingsManager;

// Owns the floating overlay that shows listening, processing or a warning while another
// application keeps the keyboard focus. The show and hide operations may be called from any
// thread: off the GUI thread they queue themselves onto it and return at once.
class OverlayManager : public QObject, public SharedInstance<OverlayManager>, public RewriteOverlay
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged FINAL)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged FINAL)
    Q_PROPERTY(bool isOfflineMode READ isOfflineMode NOTIFY isOfflineModeChanged FINAL)
    Q_PROPERTY(bool isManualStopMode READ isManualStopMode NOTIFY isManualStopModeChanged FINAL)
    // A string while a warning is present (also an empty one), else undefined.
    Q_PROPERTY(QVariant warningMessage READ warningMessageValue NOTIFY warningMessageChanged FINAL)
    // False without a compositor: the cards are painted opaque, since translucent pixels turn black.
    Q_PROPERTY(bool isTranslucent READ isTranslucent CONSTANT FINAL)
    // Every card is drawn once, unseen, while the panel warms up.
    Q_PROPERTY(bool isWarmingUp READ isWarmingUp NOTIFY isWarmingUpChanged FINAL)

public:
    static constexpr QSize panelSize { 400, 140 };
    // Distance of the panel's bottom edge above the bottom of the available screen area.
    static constexpr int bottomMargin = 100;

    enum class PanelCreation {
        atOnce,
        // At the warm-up or the first show, whichever comes first: loading the panel's view
        // then keeps it off the start-up's path to the main window.
        onWarmUp,
    };

    // Whether the desktop composites windows: only then are the panel's translucent pixels
    // blended with what is below (elsewhere they turn black, so the panel is drawn opaque).
    enum class Compositing {
        absent,
        present,
    };

    // `settings` must outlive the manager. Builds the panel at once (on the GUI thread).
    explicit OverlayManager(SettingsManager *settings, QObject *parent = nullptr);
    OverlayManager(SettingsManager *settings, PanelCreation creation, Compositing compositing = Compositing::absent,
        QObject *parent = nullptr);
    ~OverlayManager() override;

    bool isListening() const override;
    bool isProcessing() const override;
    bool isOfflineMode() const;
    bool isManualStopMode() const;
    std::optional<QString> warningMessage() const override;
    bool isTranslucent() const;
    bool isWarmingUp() const;

    // The panel's first frame makes its graphics context and the cards' shaders, which holds
    // the GUI thread for over 100 ms with a software renderer. Shows the panel once, cut to
    // one pixel of its empty corner, until it has drawn every card; any show or hide ends it.
    void warmUp();

    Q_INVOKABLE void showListening();
    Q_INVOKABLE void showProcessing() override;
    Q_INVOKABLE void showWarning(const QString &message) override;
    Q_INVOKABLE void hideWarning();
    Q_INVOKABLE void hide() override;

    void setOnStopRecording(std::function<void()> action);
    // The Stop button: runs the stop action when one is set.
    Q_INVOKABLE void stopRecording();

    // The panel window; none when no window can be made (no GUI application) or before it is
    // made on demand.
    QQuickView *overlayPanel() const;
    // Whether the panel takes mouse clicks (else they pass through to the windows below).
    bool acceptsMouseEvents() const;

Q_SIGNALS:
    void isListeningChanged();
    void isProcessingChanged();
    void isOfflineModeChanged();
    void isManualStopModeChanged();
    void warningMessageChanged();
    void isWarmingUpChanged();

private Q_SLOTS:
    void updateMask();

private:
    QVariant warningMessageValue() const;
    void setupPanel();
    void ensurePanel();
    void endWarmUp();
    void setListening(bool value);
    void setProcessing(bool value);
    void setOfflineMode(bool value);
    void setManualStopMode(bool value);
    void setWarningMessage(const std::optional<QString> &message);
    // Writes a published field and announces it, only when it changes.
    template<typename T> void assign(T &field, const T &value, void (OverlayManager::*changed)());
    void setAcceptsMouse(bool accept);
    void orderFront();
    void orderOut();
    // Runs `body` now on the GUI thread, or queues it there from any other thread.
    void onGuiThread(std::function<void()> body);

    QPointer<SettingsManager> m_settings;
    std::unique_ptr<QQuickView> m_panel;
    bool m_isListening = false;
    bool m_isProcessing = false;
    bool m_isOfflineMode = false;
    bool m_isManualStopMode = false;
    std::optional<QString> m_warningMessage;
    std::function<void()> m_onStopRecording;
    bool m_translucent = false;
    bool m_isWarmingUp = false;
};
