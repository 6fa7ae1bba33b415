/*
 * Runs the floating dictation panel, a QQuickView of OverlayView.qml that receives this manager as
 * its overlayManager property. Each show or hide call moves to the GUI thread through onGuiThread
 * and updates the published flags through assign, which signals only real changes. It then sets
 * mouse pass-through and shows or hides the panel. The panel is built at construction or on first
 * need through ensurePanel, never without a QGuiApplication. Without compositing the window is
 * masked to the card's contentBounds, and warmUp shows it once behind a one-pixel mask until the
 * first swapped frame.
 */
#include "overlaymanager.h"

#include "core/settingsmanager.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QRegion>
#include <QScreen>
#include <QThread>

Q_LOGGING_CATEGORY(lcOverlay, "tavlen.dictation")

OverlayManager::OverlayManager(SettingsManager *settings, QObject *parent)
    : OverlayManager(settings, PanelCreation::atOnce, Compositing::absent, parent)
{ }

OverlayManager::OverlayManager(
    SettingsManager *settings, PanelCreation creation, Compositing compositing, QObject *parent)
    : QObject(parent), m_settings(settings), m_translucent(compositing == Compositing::present)
{
    // With onWarmUp the panel is left unbuilt until warmUp or the first show builds it through
    // ensurePanel.
    if (creation == PanelCreation::atOnce) {
        setupPanel();
    }
}

OverlayManager::~OverlayManager() = default;

bool OverlayManager::isListening() const
{
    return m_isListening;
}

bool OverlayManager::isProcessing() const
{
    return m_isProcessing;
}

bool OverlayManager::isOfflineMode() const
{
    return m_isOfflineMode;
}

bool OverlayManager::isManualStopMode() const
{
    return m_isManualStopMode;
}

std::optional<QString> OverlayManager::warningMessage() const
{
    return m_warningMessage;
}

QVariant OverlayManager::warningMessageValue() const
{
    // An absent warning becomes an invalid QVariant, which QML reads as undefined, while an empty
    // message still gives a string.
    return m_warningMessage ? QVariant(*m_warningMessage) : QVariant();
}

bool OverlayManager::isTranslucent() const
{
    return m_translucent;
}

bool OverlayManager::isWarmingUp() const
{
    return m_isWarmingUp;
}

QQuickView *OverlayManager::overlayPanel() const
{
    return m_panel.get();
}

bool OverlayManager::acceptsMouseEvents() const
{
    return m_panel && !m_panel->flags().testFlag(Qt::WindowTransparentForInput);
}

void OverlayManager::setupPanel()
{
    // Without a GUI application no window can exist, so m_panel stays null and the calls that use
    // it check for null.
    if (!qGuiApp) {
        return;
    }
    auto panel = std::make_unique<QQuickView>();
    // Never activated and never focused: the application being dictated into keeps the keyboard.
    // Without WindowDoesNotAcceptFocus openbox hands the focus to the panel when it maps.
    // Bypassing the window manager keeps clicks passing through: a reparenting manager (openbox
    // 3.6) wraps the panel in a frame that reads the panel's input shape only when it changes
    // after mapping, so the frame would swallow the clicks the empty input shape lets through.
    panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
        | Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput);
    panel->setTitle(u"Tavlen Overlay"_qs);
    if (m_translucent) {
        QSurfaceFormat format = panel->format();
        format.setAlphaBufferSize(8);
        panel->setFormat(format);
        panel->setColor(Qt::transparent);
    } else {
        panel->setColor(Qt::black); // masked to the card below; never seen
    }
    panel->setResizeMode(QQuickView::SizeRootObjectToView);
    panel->engine()->addImportPath(u"qrc:/qt/qml"_qs);
    // Initial properties are set before setSource, so the root object has this manager from the
    // moment it is created.
    panel->setInitialProperties({ { u"overlayManager"_qs, QVariant::fromValue(this) } });
    panel->setSource(QUrl(u"qrc:/qt/qml/Tavlen/Dictation/overlay/OverlayView.qml"_qs));
    // A load failure is only logged: the panel is kept without a root object, and later rootObject
    // checks find none.
    if (panel->status() != QQuickView::Ready) {
        qCWarning(lcOverlay) << "the overlay view did not load:" << panel->errors();
    }
    panel->resize(panelSize);
    m_panel = std::move(panel);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Centred horizontally, bottom edge 100 above the bottom of the available area.
        const QRect area = screen->availableGeometry();
        // For example, an available area at 0,0 of 1920 by 1040 puts the panel at x = 960 − 200 =
        // 760 and y = 1040 − 100 − 140 = 800.
        m_panel->setPosition(area.x() + area.width() / 2 - panelSize.width() / 2,
            area.y() + area.height() - bottomMargin - panelSize.height());
    }

    // The opaque panel follows the card: each change of the root's contentBounds reruns
    // updateMask, and the direct call sets the first mask now.
    if (!m_translucent) {
        if (QQuickItem *root = m_panel->rootObject()) {
            QQmlProperty bounds(root, u"contentBounds"_qs);
            bounds.connectNotifySignal(this, SLOT(updateMask()));
        }
        updateMask();
    }
}

void OverlayManager::ensurePanel()
{
    if (!m_panel) {
        setupPanel();
    }
}

void OverlayManager::warmUp()
{
    ensurePanel();
    // A panel already shown, by a card or an earlier warm-up, is not warmed up again.
    if (!m_panel || m_panel->isVisible()) {
        return;
    }
    assign(m_isWarmingUp, true, &OverlayManager::isWarmingUpChanged);
    m_panel->setMask(QRegion(0, 0, 1, 1));
    // The queued, single-shot hide runs after the first swapped frame, and only if no show or hide
    // has already ended the warm-up.
    connect(
        m_panel.get(), &QQuickWindow::frameSwapped, this,
        [this] {
            if (m_isWarmingUp) {
                endWarmUp();
                orderOut();
            }
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    m_panel->show();
}

void OverlayManager::endWarmUp()
{
    // Without a running warm-up there is no mask to restore, so every show and hide can call this
    // unconditionally.
    if (!m_isWarmingUp) {
        return;
    }
    assign(m_isWarmingUp, false, &OverlayManager::isWarmingUpChanged);
    if (m_translucent) {
        m_panel->setMask(QRegion());
    } else {
        updateMask();
    }
}

void OverlayManager::updateMask()
{
    if (!m_panel || m_translucent) {
        return;
    }
    // Without a compositor the panel shows only the card's own rectangle, painted opaque.
    QRect bounds;
    if (QQuickItem *root = m_panel->rootObject()) {
        bounds = root->property("contentBounds").toRectF().toAlignedRect();
    }
    // An empty or missing contentBounds keeps a one-pixel mask, because an empty region would
    // remove the mask and show the whole black window.
    m_panel->setMask(bounds.isEmpty() ? QRegion(0, 0, 1, 1) : QRegion(bounds));
}

void OverlayManager::onGuiThread(std::function<void()> body)
{
    // On the object's own thread the body runs at once. Otherwise the queued invoke runs it later,
    // so a caller off the GUI thread returns before the panel changes.
    if (QThread::currentThread() == thread()) {
        body();
    } else {
        QMetaObject::invokeMethod(this, std::move(body), Qt::QueuedConnection);
    }
}

void OverlayManager::showListening()
{
    onGuiThread([this] {
        ensurePanel();
        endWarmUp();
        setListening(true);
        setProcessing(false);
        // These flags are read from the settings at each show; a null or destroyed settings object
        // gives false for both.
        setOfflineMode(m_settings && m_settings->isOfflineModeEnabled());
        setManualStopMode(m_settings && m_settings->recordingMode() == Model::RecordingMode::manualStop);
        // Only manual-stop mode takes clicks, for the Stop button that calls stopRecording.
        setAcceptsMouse(m_isManualStopMode);
        orderFront();
    });
}

void OverlayManager::showProcessing()
{
    onGuiThread([this] {
        ensurePanel();
        endWarmUp();
        setListening(false);
        setProcessing(true);
        // There is no orderFront here, so the panel stays visible only if it was already shown,
        // for instance by listening.
        setManualStopMode(false);
        setAcceptsMouse(false);
    });
}

void OverlayManager::showWarning(const QString &message)
{
    onGuiThread([this, message] {
        ensurePanel();
        endWarmUp();
        setListening(false);
        setProcessing(false);
        setWarningMessage(message);
        setAcceptsMouse(true);
        orderFront();
    });
}

void OverlayManager::hideWarning()
{
    onGuiThread([this] {
        endWarmUp();
        setWarningMessage(std::nullopt);
        setAcceptsMouse(false);
        orderOut();
    });
}

void OverlayManager::hide()
{
    onGuiThread([this] {
        endWarmUp();
        setListening(false);
        setProcessing(false);
        setManualStopMode(false);
        setWarningMessage(std::nullopt);
        setAcceptsMouse(false);
        orderOut();
    });
}

void OverlayManager::setOnStopRecording(std::function<void()> action)
{
    m_onStopRecording = std::move(action);
}

void OverlayManager::stopRecording()
{
    if (m_onStopRecording) {
        m_onStopRecording();
    }
}

void OverlayManager::setListening(bool value)
{
    assign(m_isListening, value, &OverlayManager::isListeningChanged);
}

void OverlayManager::setProcessing(bool value)
{
    assign(m_isProcessing, value, &OverlayManager::isProcessingChanged);
}

void OverlayManager::setOfflineMode(bool value)
{
    assign(m_isOfflineMode, value, &OverlayManager::isOfflineModeChanged);
}

void OverlayManager::setManualStopMode(bool value)
{
    assign(m_isManualStopMode, value, &OverlayManager::isManualStopModeChanged);
}

void OverlayManager::setWarningMessage(const std::optional<QString> &message)
{
    assign(m_warningMessage, message, &OverlayManager::warningMessageChanged);
}

template<typename T> void OverlayManager::assign(T &field, const T &value, void (OverlayManager::*changed)())
{
    // With std::optional the comparison covers both presence and text, so a change from absent to
    // an empty string still signals.
    if (field != value) {
        field = value;
        Q_EMIT(this->*changed)();
    }
}

void OverlayManager::setAcceptsMouse(bool accept)
{
    if (m_panel) {
        // Qt's xcb backend turns this flag into an empty input shape, also on a shown window.
        m_panel->setFlag(Qt::WindowTransparentForInput, !accept);
    }
}

void OverlayManager::orderFront()
{
    if (m_panel) {
        m_panel->show(); // no requestActivate(): the focus stays where the user types
        m_panel->raise();
    }
}

void OverlayManager::orderOut()
{
    if (m_panel) {
        m_panel->hide();
    }
}
