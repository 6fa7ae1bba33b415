#include "atspiaccessibilityservice.h"

#include "atspiaccessibleelement.h"
#include "ownprocesselement.h"
#include "xcbconnection.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroFuture>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFuture>
#include <QLoggingCategory>
#include <QPromise>
#include <atspi/atspi.h>
// Needs atspi.h (GLib and D-Bus types) first.
#include <atspi/atspi-gmain.h>
#include <functional>
#include <map>
#include <string>
#include <xcb/xcb.h>

namespace
{
// Internal linkage: other areas define categories of the same layer in their own files.
Q_LOGGING_CATEGORY(lcAtspi, "tavlen.platform.atspi")
}

namespace
{
// Every AT-SPI call is a synchronous D-Bus round trip; a hung application must not hold us.
constexpr int atspiCallTimeoutMs = 500;
constexpr int atspiStartupTimeoutMs = 2000;
constexpr int busCallTimeoutMs = 1000;
// Elements visited when looking for the focused one; large web views hold many thousands.
constexpr int focusSearchBudget = 4000;

const QString a11yService = u"org.a11y.Bus"_qs;
const QString a11yPath = u"/org/a11y/bus"_qs;
const QString statusInterface = u"org.a11y.Status"_qs;
const QString propertiesInterface = u"org.freedesktop.DBus.Properties"_qs;

struct Unref {
    void operator()(gpointer object) const
    {
        if (object) {
            g_object_unref(object);
        }
    }
};
using AccessiblePtr = std::unique_ptr<AtspiAccessible, Unref>;

bool hasState(AtspiAccessible *accessible, AtspiStateType state)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(accessible);
    const bool result = states && atspi_state_set_contains(states, state);
    if (states) {
        g_object_unref(states);
    }
    return result;
}

// Walks the tree for the FOCUSED state; stops when the caller gave up or the budget is spent.
AccessiblePtr walkForFocused(AtspiAccessible *node, int &budget, const std::function<bool()> &abandoned)
{
    if (--budget < 0 || abandoned()) {
        return nullptr;
    }
    if (hasState(node, ATSPI_STATE_FOCUSED)) {
        return AccessiblePtr(static_cast<AtspiAccessible *>(g_object_ref(node)));
    }
    GError *error = nullptr;
    const gint count = atspi_accessible_get_child_count(node, &error);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    for (gint i = 0; i < count && budget > 0; ++i) {
        GError *childError = nullptr;
        AccessiblePtr child(atspi_accessible_get_child_at_index(node, i, &childError));
        if (childError) {
            g_error_free(childError);
            continue;
        }
        // Hidden subtrees cannot hold the keyboard focus.
        if (!child || !hasState(child.get(), ATSPI_STATE_SHOWING)) {
            continue;
        }
        if (AccessiblePtr found = walkForFocused(child.get(), budget, abandoned)) {
            return found;
        }
    }
    return nullptr;
}

// One round trip: the application searches its own tree (GTK's bridge serves Collection; a
// window of thousands of widgets answers in milliseconds where the walk takes seconds).
// Null when the node has no Collection interface or nothing matched.
AccessiblePtr matchFocused(AtspiAccessible *node)
{
    AtspiCollection *collection = atspi_accessible_get_collection_iface(node);
    if (!collection) {
        return nullptr;
    }
    AtspiStateSet *states = atspi_state_set_new(nullptr);
    atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
    AtspiMatchRule *rule = atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
        nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
    GError *error = nullptr;
    GArray *matches
        = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
    g_object_unref(rule);
    g_object_unref(states);
    g_object_unref(collection);
    AccessiblePtr found;
    if (error) {
        g_error_free(error);
    }
    if (matches) {
        for (guint i = 0; i < matches->len; ++i) {
            auto *match = g_array_index(matches, AtspiAccessible *, i);
            if (!found && match) {
                found.reset(static_cast<AtspiAccessible *>(g_object_ref(match)));
            }
            if (match) {
                g_object_unref(match);
            }
        }
        g_array_free(matches, TRUE);
    }
    return found;
}

AccessiblePtr findFocused(AtspiAccessible *application, const std::function<bool()> &abandoned)
{
    if (AccessiblePtr found = matchFocused(application)) {
        return found;
    }
    // Some bridges serve Collection on their windows only.
    GError *error = nullptr;
    const gint windows = atspi_accessible_get_child_count(application, &error);
    if (error) {
        g_error_free(error);
    }
    for (gint i = 0; i < windows && !abandoned(); ++i) {
        GError *childError = nullptr;
        AccessiblePtr window(atspi_accessible_get_child_at_index(application, i, &childError));
        if (childError) {
            g_error_free(childError);
            continue;
        }
        if (window && hasState(window.get(), ATSPI_STATE_SHOWING)) {
            if (AccessiblePtr found = matchFocused(window.get())) {
                return found;
            }
        }
    }
    int budget = focusSearchBudget;
    return walkForFocused(application, budget, abandoned);
}

std::string busNameOf(AtspiAccessible *accessible)
{
    const AtspiObject *object = ATSPI_OBJECT(accessible);
    return object && object->app && object->app->bus_name ? std::string(object->app->bus_name) : std::string();
}

// The element that last had the keyboard focus in each application (by bus name), kept
// current from every search; only touched on the bus thread.
std::map<std::string, AccessiblePtr> &focusCache()
{
    static std::map<std::string, AccessiblePtr> cache;
    return cache;
}

// Only ever touched on the bus thread.
bool s_initialised = false;
GMainContext *s_busContext = nullptr;

// libatspi opens a private connection to each application that offers one and serves it from
// the process's default main context, which Qt's GUI thread runs. Calls on it are made here,
// and both threads reading one connection lose replies to each other: a call then waits out its
// whole time-out, or reads a reply already freed. So every such connection is served from this
// thread's context instead, as soon as it appears.
void serveApplicationConnectionsHere()
{
    if (!s_initialised) {
        return;
    }
    AtspiAccessible *const desktop = atspi_get_desktop(0);
    if (!desktop) {
        return;
    }
    // The desktop's own connection is the shared bus; asking libatspi for it could reconnect.
    DBusConnection *const sharedBus = ATSPI_OBJECT(desktop)->app ? ATSPI_OBJECT(desktop)->app->bus : nullptr;
    for (guint i = 0; desktop->children && i < desktop->children->len; ++i) {
        auto *const application = static_cast<AtspiAccessible *>(g_ptr_array_index(desktop->children, i));
        AtspiApplication *const app = application ? ATSPI_OBJECT(application)->app : nullptr;
        if (app && app->bus && app->bus != sharedBus) {
            // Does nothing when the connection is served here already.
            atspi_dbus_connection_setup_with_g_main(app->bus, s_busContext);
        }
    }
    g_object_unref(desktop);
}

// False when there is no accessibility bus to talk to.
bool ensureInitialised()
{
    if (s_initialised) {
        return true;
    }
    // 0: initialised now; 1: already initialised elsewhere in the process; 2: no bus.
    if (atspi_init() == 2) {
        // libatspi counts itself initialised even so, and its next call aborts the process
        // (g_error in _atspi_bus); leaving again lets a later request find a bus that came up.
        atspi_exit();
        qCWarning(lcAtspi) << "no accessibility bus: no focused element can be read";
        return false;
    }
    atspi_set_timeout(atspiCallTimeoutMs, atspiStartupTimeoutMs);
    // atspi_init() serves the shared connection from the default (GUI) context: move it here
    // before anything has been asked on it.
    s_busContext = g_main_context_get_thread_default();
    if (!s_busContext) {
        s_busContext = g_main_context_new();
        g_main_context_push_thread_default(s_busContext);
    }
    atspi_set_main_context(s_busContext);
    s_initialised = true;
    // Connections opened while this thread handled its events are moved before it waits again.
    static bool watching = false;
    if (!watching) {
        watching = true;
        QAbstractEventDispatcher *const dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(
            dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &serveApplicationConnectionsHere);
    }
    return true;
}

// Leaves the accessibility bus before the process tears its windows down. No focus-event
// listener is ever registered: while any client listens to focus events, Qt 6.4 crashes
// destroying our own window at quit.
void shutDownAtspi()
{
    if (!s_initialised) {
        return;
    }
    atspi_exit();
    s_initialised = false;
}

std::unique_ptr<AccessibleElement> focusedElementOf(
    qint64 processIdentifier, const std::function<bool()> &abandoned, FocusedElementRequest::Lookup &lookup)
{
    using Lookup = FocusedElementRequest::Lookup;
    lookup = Lookup::noBus;
    if (!ensureInitialised()) {
        return nullptr;
    }
    serveApplicationConnectionsHere();
    AccessiblePtr desktop(atspi_get_desktop(0));
    if (!desktop) {
        return nullptr;
    }
    GError *error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop.get(), &error);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    lookup = Lookup::notOnBus;
    for (gint i = 0; i < count && !abandoned(); ++i) {
        GError *childError = nullptr;
        AccessiblePtr application(atspi_accessible_get_child_at_index(desktop.get(), i, &childError));
        if (childError) {
            g_error_free(childError);
            continue;
        }
        if (!application) {
            continue;
        }
        GError *pidError = nullptr;
        const guint pid = atspi_accessible_get_process_id(application.get(), &pidError);
        if (pidError) {
            g_error_free(pidError);
            continue;
        }
        if (qint64(pid) != processIdentifier) {
            continue;
        }
        lookup = Lookup::noFocus;
        // Keep libatspi's default cache mask: without its states cached, libatspi's own event
        // handler asks the application over D-Bus while dispatching, which deadlocks.
        const std::string bus = busNameOf(application.get());
        AccessiblePtr focused;
        if (const auto cached = focusCache().find(bus);
            cached != focusCache().end() && hasState(cached->second.get(), ATSPI_STATE_FOCUSED)) {
            focused.reset(static_cast<AtspiAccessible *>(g_object_ref(cached->second.get())));
            qCDebug(lcAtspi) << "timing: focused element from the last search";
        } else {
            focused = findFocused(application.get(), abandoned);
            if (!focused) {
                continue;
            }
            if (!bus.empty()) {
                focusCache()[bus] = AccessiblePtr(static_cast<AtspiAccessible *>(g_object_ref(focused.get())));
            }
        }
        lookup = Lookup::found;
        GError *toolkitError = nullptr;
        gchar *toolkit = atspi_accessible_get_toolkit_name(application.get(), &toolkitError);
        const bool qt = toolkit && QByteArray(toolkit).compare("Qt", Qt::CaseInsensitive) == 0;
        g_free(toolkit);
        if (toolkitError) {
            g_error_free(toolkitError);
        }
        return std::make_unique<AtspiAccessibleElement>(focused.get(),
            qt ? AtspiAccessibleElement::OffsetUnit::Utf16 : AtspiAccessibleElement::OffsetUnit::CodePoints);
    }
    if (abandoned()) {
        lookup = Lookup::noAnswer;
    }
    return nullptr;
}

// Answers the awaiting caller exactly once, also when the job is dropped unrun at shutdown.
class Answer
{
public:
    Answer()
    {
        m_promise.start();
    }
    ~Answer()
    {
        finish(false);
    }
    Answer(const Answer &) = delete;
    Answer &operator=(const Answer &) = delete;
    QFuture<bool> future()
    {
        return m_promise.future();
    }
    void finish(bool result)
    {
        if (!m_finished) {
            m_finished = true;
            m_promise.addResult(result);
            m_promise.finish();
        }
    }

private:
    QPromise<bool> m_promise;
    bool m_finished = false;
};
}

AtspiAccessibilityService::AtspiAccessibilityService(QObject *parent)
    : AccessibilityService(parent)
    , m_x(std::make_unique<XcbConnection>())
    , m_stopping(std::make_shared<std::atomic<bool>>(false))
{
    m_busThread.setObjectName(u"AT-SPI"_qs);
    m_busContext = new QObject;
    m_busContext->moveToThread(&m_busThread);
    connect(&m_busThread, &QThread::finished, m_busContext, &QObject::deleteLater);
    m_busThread.start();
    // libatspi is set up at the first question: its set-up reads the environment, which a
    // process may still be writing on its main thread while it starts.
}

AtspiAccessibilityService::~AtspiAccessibilityService()
{
    shutDown();
}

void AtspiAccessibilityService::shutDown()
{
    // A walk in progress gives up at its next node.
    *m_stopping = true;
    if (m_busThread.isRunning()) {
        QMetaObject::invokeMethod(m_busContext, &shutDownAtspi, Qt::BlockingQueuedConnection);
    }
    m_busThread.quit();
    m_busThread.wait();
}

bool AtspiAccessibilityService::hasXTest() const
{
    return m_x->hasXTest();
}

QCoro::Task<bool> AtspiAccessibilityService::isProcessTrusted()
{
    co_return !(co_await whyNotTrusted());
}

QCoro::Task<std::optional<AccessibilityService::Distrust>> AtspiAccessibilityService::whyNotTrusted()
{
    QDBusMessage call = QDBusMessage::createMethodCall(a11yService, a11yPath, propertiesInterface, u"Get"_qs);
    call << statusInterface << u"IsEnabled"_qs;
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(call, busCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || !reply.arguments().constFirst().value<QDBusVariant>().variant().toBool()) {
        co_return Distrust::accessibilityOff;
    }
    if (!hasXTest()) {
        co_return Distrust::noSyntheticKeys;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> AtspiAccessibilityService::requestTrust()
{
    QDBusMessage call = QDBusMessage::createMethodCall(a11yService, a11yPath, propertiesInterface, u"Set"_qs);
    call << statusInterface << u"IsEnabled"_qs << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(call, busCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcAtspi) << "could not enable the accessibility bus:" << reply.errorName();
    }
    co_return co_await isProcessTrusted();
}

QCoro::Task<bool> AtspiAccessibilityService::withFocusedElement(
    qint64 processIdentifier, std::shared_ptr<FocusedElementRequest> request, FocusedElementWork work)
{
    if (processIdentifier <= 0) {
        // A window without a process id cannot be matched to an accessible application.
        request->setLookup(FocusedElementRequest::Lookup::notOnBus);
        co_return request->begin() && work(nullptr);
    }
    // Asking our own process over AT-SPI would wait on our own GUI thread: ask Qt instead.
    if (processIdentifier == QCoreApplication::applicationPid()) {
        request->setLookup(FocusedElementRequest::Lookup::found);
        OwnProcessElement own;
        co_return request->begin() && work(&own);
    }
    auto answer = std::make_shared<Answer>();
    QFuture<bool> future = answer->future();
    QMetaObject::invokeMethod(
        m_busContext,
        [answer, processIdentifier, request, work = std::move(work), stopping = m_stopping] {
            const auto abandoned = [&] {
                return request->isAbandoned() || *stopping;
            };
            if (abandoned()) {
                answer->finish(false);
                return;
            }
            QElapsedTimer clock;
            clock.start();
            auto lookup = FocusedElementRequest::Lookup::notAsked;
            const std::unique_ptr<AccessibleElement> element = focusedElementOf(processIdentifier, abandoned, lookup);
            request->setLookup(lookup);
            qCDebug(lcAtspi).nospace() << "timing: focus search " << clock.nsecsElapsed() / 1000 << " us";
            answer->finish(request->begin() && work(element.get()));
        },
        Qt::QueuedConnection);
    co_return co_await future;
}
