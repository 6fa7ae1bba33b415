#include "atspiaccessibilityservice.h"

#include "atspiaccessibleelement.h"
#include "atspiconnection.h"
#include "ownprocesselement.h"
#include "xcbconnection.h"

#include <QCoreApplication>
#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroFuture>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QPromise>
#include <QThreadPool>
#include <atspi/atspi-constants.h>
#include <functional>

namespace
{
// Internal linkage: other areas define categories of the same layer in their own files.
Q_LOGGING_CATEGORY(lcAtspi, "tavlen.platform.atspi")
}

namespace
{
constexpr int busCallTimeoutMs = 1000;
// Elements whose states a search reads, hidden ones included; large web views hold many thousands.
constexpr int focusSearchBudget = 4000;
// Requests at once; one held by a hung application still leaves room for the next presses.
constexpr int requestThreads = 8;

const QString a11yService = u"org.a11y.Bus"_qs;
const QString a11yPath = u"/org/a11y/bus"_qs;
const QString statusInterface = u"org.a11y.Status"_qs;
const QString propertiesInterface = u"org.freedesktop.DBus.Properties"_qs;

constexpr bool has(quint64 states, AtspiStateType state)
{
    return states & (quint64(1) << state);
}

bool hasState(const AtspiConnection &bus, const AtspiReference &object, AtspiStateType state)
{
    const auto states = bus.states(object);
    return states && has(*states, state);
}

// Elements a search is still to visit, with their states.
using Frontier = QList<std::pair<AtspiReference, quint64>>;

// One search for the focused element: each element's states are read once, and the budget and
// the caller's abandonment are checked before each read, so a window of thousands of hidden
// elements ends its search at the caller's deadline, not seconds later on a pool thread that
// the next request waits for.
class FocusSearch
{
public:
    FocusSearch(const AtspiConnection &bus, const std::function<bool()> &abandoned) : m_bus(bus), m_abandoned(abandoned)
    { }

    // Checked before every call: the budget is spent or the caller gave up.
    bool stopped()
    {
        m_stopped = m_stopped || m_budget <= 0 || m_abandoned();
        return m_stopped;
    }

    // The states of `object`; none when it did not answer or the search is over.
    std::optional<quint64> visit(const AtspiReference &object)
    {
        if (stopped()) {
            return std::nullopt;
        }
        --m_budget;
        return m_bus.states(object);
    }

    // Of `elements` (siblings), those that can hold the keyboard focus, with their states.
    // Hidden ones cannot; SHOWING tells, but GTK 4 sets it on windows only, so where no sibling
    // is SHOWING, VISIBLE does.
    Frontier shown(const QList<AtspiReference> &elements)
    {
        Frontier showing;
        Frontier visible;
        for (const AtspiReference &element : elements) {
            const auto states = visit(element);
            if (m_stopped) {
                return {};
            }
            if (!states) {
                continue;
            }
            if (has(*states, ATSPI_STATE_SHOWING)) {
                showing.append({ element, *states });
            } else if (showing.isEmpty() && has(*states, ATSPI_STATE_VISIBLE)) {
                visible.append({ element, *states });
            }
        }
        return showing.isEmpty() ? visible : showing;
    }

    // Depth first for the FOCUSED state below the elements of `frontier`, whose states were read
    // and were not focused (the next one to visit last). Where the search stops, `frontier` holds what it had not
    // visited yet: the next search goes on from there.
    std::optional<AtspiReference> walk(Frontier &frontier)
    {
        while (!frontier.isEmpty()) {
            if (stopped()) {
                return std::nullopt;
            }
            const auto [node, states] = frontier.takeLast();
            const auto children = m_bus.children(node);
            const Frontier next = children ? shown(*children) : Frontier();
            if (m_stopped) {
                frontier.append({ node, states }); // its children are read again next time
                return std::nullopt;
            }
            // Never kept for a later search: a focus read then may be gone by then.
            for (const auto &[child, childStates] : next) {
                if (has(childStates, ATSPI_STATE_FOCUSED)) {
                    return child;
                }
            }
            for (auto child = next.crbegin(); child != next.crend(); ++child) {
                frontier.append(*child);
            }
        }
        return std::nullopt;
    }

private:
    const AtspiConnection &m_bus;
    const std::function<bool()> &m_abandoned;
    int m_budget = focusSearchBudget;
    bool m_stopped = false;
};

// `answered`: false when the application did not answer at all (an error or a time-out).
// `frontier`: where an earlier search that ran out of time stopped its walk, if one did; where
// this one stopped, else empty.
std::optional<AtspiReference> findFocused(const AtspiConnection &bus, const AtspiReference &application,
    const std::function<bool()> &abandoned, bool &answered, Frontier &frontier)
{
    answered = true;
    if (abandoned()) {
        return std::nullopt;
    }
    // One round trip: the application searches its own tree (GTK 3's bridge serves Collection; a
    // window of thousands of widgets answers in milliseconds where the walk takes seconds).
    if (auto found = bus.matchFocused(application)) {
        frontier.clear();
        return found;
    }
    if (abandoned()) {
        return std::nullopt;
    }
    const auto windows = bus.children(application);
    answered = windows.has_value();
    if (!windows) {
        return std::nullopt;
    }
    FocusSearch search(bus, abandoned);
    const auto shown = search.shown(*windows);
    if (search.stopped()) {
        return std::nullopt;
    }
    // Some bridges serve Collection on their windows only.
    for (const auto &[window, states] : shown) {
        if (has(states, ATSPI_STATE_FOCUSED)) {
            frontier.clear();
            return window;
        }
        if (abandoned()) {
            return std::nullopt;
        }
        if (auto found = bus.matchFocused(window)) {
            frontier.clear();
            return found;
        }
    }
    // A first walk of a large GTK 4 window can take longer than a press waits: each search goes
    // on where the last one stopped, so one of the next ones finds the field. What that walk
    // visited it does not visit again, so where it finds nothing, the whole window is walked.
    if (!frontier.isEmpty()) {
        if (auto found = search.walk(frontier)) {
            frontier.clear();
            return found;
        }
        if (search.stopped()) {
            return std::nullopt;
        }
    }
    frontier = Frontier(shown.crbegin(), shown.crend());
    auto found = search.walk(frontier);
    if (found || !search.stopped()) {
        frontier.clear();
    }
    return found;
}
}

// What was learned about each application by its bus name: the element that last had the
// keyboard focus, its process and its toolkit. Shared by the request threads; holds only what was
// learned on the connection of `generation`, since a new bus hands out the same names again.
struct AtspiAccessibilityService::SearchCache {
    QMutex mutex;
    int generation = -1;
    QHash<QString, AtspiReference> focused;
    QHash<QString, qint64> processes;
    QHash<QString, QString> toolkits;
    // Where a search that ran out of time stopped its walk.
    QHash<QString, Frontier> frontiers;

    // Under the mutex: forgets what an older connection taught. False when `bus` is the older one.
    bool holdsFor(const AtspiConnection &bus)
    {
        if (bus.generation() > generation) {
            generation = bus.generation();
            focused.clear();
            processes.clear();
            toolkits.clear();
            frontiers.clear();
        }
        return bus.generation() == generation;
    }
    template<typename Value>
    std::optional<Value> find(const QHash<QString, Value> &table, const AtspiConnection &bus, const QString &service)
    {
        const QMutexLocker locker(&mutex);
        if (!holdsFor(bus)) {
            return std::nullopt;
        }
        const auto known = table.constFind(service);
        return known != table.cend() ? std::optional(*known) : std::nullopt;
    }
    void keepFrontier(const AtspiConnection &bus, const QString &service, const Frontier &frontier)
    {
        const QMutexLocker locker(&mutex);
        if (!holdsFor(bus)) {
            return;
        }
        if (frontier.isEmpty()) {
            frontiers.remove(service);
        } else {
            frontiers.insert(service, frontier);
        }
    }
    template<typename Value>
    void remember(QHash<QString, Value> &table, const AtspiConnection &bus, const QString &service, const Value &value)
    {
        const QMutexLocker locker(&mutex);
        if (holdsFor(bus)) {
            table.insert(service, value);
        }
    }
};

namespace
{
using SearchCache = AtspiAccessibilityService::SearchCache;

std::unique_ptr<AccessibleElement> focusedElementOf(qint64 processIdentifier, SearchCache &cache,
    const std::function<bool()> &abandoned, const std::shared_ptr<const std::atomic<bool>> &stopping,
    const std::shared_ptr<const AtspiConnection::CallFailure> &failure, FocusedElementRequest::Lookup &lookup,
    QString &toolkit)
{
    using Lookup = FocusedElementRequest::Lookup;
    lookup = Lookup::noBus;
    const std::optional<AtspiConnection> bus = AtspiConnection::open(stopping, failure);
    if (!bus) {
        return nullptr;
    }
    const auto applications = bus->applications();
    if (!applications) {
        return nullptr;
    }
    // Programs come and go for the whole session: their own connections go with them.
    bus->keepPeersOf(*applications);
    lookup = Lookup::notOnBus;
    for (const AtspiReference &application : *applications) {
        if (abandoned()) {
            break;
        }
        std::optional<qint64> pid = cache.find(cache.processes, *bus, application.service);
        if (!pid) {
            // A unique name is never reused while this connection lasts.
            pid = bus->processIdOf(application.service);
            if (!pid) {
                continue;
            }
            cache.remember(cache.processes, *bus, application.service, *pid);
        }
        if (*pid != processIdentifier) {
            continue;
        }
        // Each call below may be one a hung application holds until its time-out: none is sent
        // once the caller has gone on without the answer.
        if (abandoned()) {
            break;
        }
        // The toolkit decides how offsets count, and tells programs built on Chromium, whose page
        // has no accessible tree until a screen reader asks: known before anything is searched.
        std::optional<QString> name = cache.find(cache.toolkits, *bus, application.service);
        if (!name) {
            const auto read = bus->property(
                atspiApplicationRoot(application.service), u"org.a11y.atspi.Application"_qs, u"ToolkitName"_qs);
            if (!read) {
                // Not an answer: counting a Qt field in code points would misplace the words.
                lookup = Lookup::noAnswer;
                return nullptr;
            }
            name = read->toString();
            cache.remember(cache.toolkits, *bus, application.service, *name);
        }
        toolkit = *name;
        lookup = Lookup::noFocus;
        std::optional<AtspiReference> focused = cache.find(cache.focused, *bus, application.service);
        if (abandoned()) {
            break;
        }
        if (focused && hasState(*bus, *focused, ATSPI_STATE_FOCUSED)) {
            qCDebug(lcAtspi) << "timing: focused element from the last search";
        } else {
            bool answered = true;
            Frontier frontier = cache.find(cache.frontiers, *bus, application.service).value_or(Frontier());
            focused = findFocused(*bus, application, abandoned, answered, frontier);
            cache.keepFrontier(*bus, application.service, frontier);
            if (!focused) {
                if (!answered) {
                    lookup = Lookup::noAnswer;
                }
                continue;
            }
            cache.remember(cache.focused, *bus, application.service, *focused);
        }
        lookup = Lookup::found;
        const bool qt = toolkit.compare(u"Qt"_qs, Qt::CaseInsensitive) == 0;
        return std::make_unique<AtspiAccessibleElement>(*bus, *focused,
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
    , m_pool(new QThreadPool)
    , m_stopping(std::make_shared<std::atomic<bool>>(false))
    , m_cache(std::make_shared<SearchCache>())
{
    m_pool->setMaxThreadCount(requestThreads);
    m_pool->setObjectName(u"AT-SPI"_qs);
}

void AtspiAccessibilityService::setCallFailureForTests(AtspiConnection::CallFailure failure)
{
    m_callFailure = std::make_shared<const AtspiConnection::CallFailure>(std::move(failure));
}

AtspiAccessibilityService::~AtspiAccessibilityService()
{
    shutDown();
}

void AtspiAccessibilityService::shutDown()
{
    if (!m_pool) {
        return;
    }
    // Every call not yet sent fails at once; one in flight ends by its own time-out.
    *m_stopping = true;
    if (m_pool->waitForDone(shutDownWaitMs)) {
        delete m_pool;
    } else {
        // Quit does not wait on another program: the request ends by itself, touching only what
        // it shares by reference count.
        qCWarning(lcAtspi) << "an application still holds an accessibility request; not waiting for it";
    }
    m_pool = nullptr;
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
    if (!m_pool) {
        co_return false;
    }
    auto answer = std::make_shared<Answer>();
    QFuture<bool> future = answer->future();
    m_pool->start([answer, processIdentifier, request, work = std::move(work), stopping = m_stopping, cache = m_cache,
                      failure = m_callFailure] {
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
        QString toolkit;
        const std::unique_ptr<AccessibleElement> element
            = focusedElementOf(processIdentifier, *cache, abandoned, stopping, failure, lookup, toolkit);
        request->setLookup(lookup);
        request->setToolkit(toolkit);
        qCDebug(lcAtspi).nospace() << "timing: focus search " << clock.nsecsElapsed() / 1000 << " us";
        answer->finish(request->begin() && work(element.get()));
    });
    co_return co_await future;
}
