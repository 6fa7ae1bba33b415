// Text insertion into real GTK and Qt fields on the test desktop: AT-SPI writes, pasting with
// XTest and the clipboard (with other applications owning or reading it), the frontmost
// application from the window manager, the trust poll, and a target that hangs mid-write.
#include "chromiumfield.h"
#include "clipboardpeer.h"
#include "desktopaccessibility.h"
#include "desktoptest.h"
#include "platform/linux/atspiconnection.h"
#include "platform/linux/xcbconnection.h"
#include "terminaltarget.h"
#include "text/appcontextdetector.h"
#include "texttarget.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>
// xkb.h names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

using Outcome = AccessibilityManager::InsertionOutcome;
using Kind = TextTarget::Kind;
using Selection = TextTarget::Selection;

// GTK 4 targets need Python's GTK 4 bindings.
#define REQUIRE_GTK4() REQUIRE_COMPONENT(hasGtk4(), u"GTK 4 for Python (apt package gir1.2-gtk-4.0)"_qs)

namespace
{
enum class LayoutTarget { QtField, GtkField, VteTerminal };

bool hasGtk4()
{
    static const bool installed = TextTarget::hasGtk4();
    return installed;
}

QString accessibilityBusAddress()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(u"org.a11y.Bus"_qs, u"/org/a11y/bus"_qs, u"org.a11y.Bus"_qs, u"GetAddress"_qs),
        QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
}

// The accessibility bus name of a process's application; empty while it has none.
QString accessibleApplicationOf(qint64 pid)
{
    const std::optional<AtspiConnection> bus = AtspiConnection::open(nullptr);
    const auto applications = bus ? bus->applications() : std::nullopt;
    for (const AtspiReference &application : applications.value_or(QList<AtspiReference>())) {
        if (bus->processIdOf(application.service) == pid) {
            return application.service;
        }
    }
    return {};
}

// The method calls the accessibility bus delivers to one application, and markers the test
// sends, in the order the bus handled them (dbus-monitor): what a search still asked after its
// caller had given up, without timing it.
class AccessibilityBusMonitor
{
public:
    AccessibilityBusMonitor(const QString &address, const QString &application)
        : m_markers(QDBusConnection::connectToBus(address, u"tavlen-test-markers"_qs))
    {
        m_process.start(u"dbus-monitor"_qs,
            { u"--address"_qs, address, u"--profile"_qs, u"type='method_call',destination='%1'"_qs.arg(application),
                u"type='signal',path='%1'"_qs.arg(markerPath) });
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            m_buffer += m_process.readAllStandardOutput();
            qsizetype end = 0;
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                const QList<QByteArray> fields = m_buffer.left(end).split('\t');
                m_buffer.remove(0, end + 1);
                if (fields.value(0) == "mc") {
                    m_events << QString();
                    m_interfaces << QString::fromUtf8(fields.value(6));
                } else if (fields.contains("NameLost")) {
                    m_monitoring = true; // its own name, given up when it became a monitor
                } else if (fields.value(0) == "sig" && fields.contains(markerPath.toUtf8())) {
                    m_events << QString::fromUtf8(fields.constLast());
                    m_interfaces << QString();
                }
            }
        });
    }
    ~AccessibilityBusMonitor()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
        QDBusConnection::disconnectFromBus(m_markers.name());
    }

    // Sends a marker (a D-Bus member name) and waits until the monitor has seen it.
    bool mark(const QString &name)
    {
        if (!DesktopTest::waitFor(
                [&] {
                    return m_monitoring;
                },
                10000)
            || !m_markers.send(QDBusMessage::createSignal(markerPath, u"org.tavlen.Test"_qs, name))) {
            return false;
        }
        return DesktopTest::waitFor(
            [&] {
                return m_events.contains(name);
            },
            10000);
    }
    // Calls to the application after marker `from` (and before `to`, when given).
    int calls(const QString &from, const QString &to = {}) const
    {
        const qsizetype first = m_events.indexOf(from);
        const qsizetype last = to.isEmpty() ? m_events.size() : m_events.indexOf(to);
        return first < 0 || last < 0 ? -1 : int(m_events.mid(first, last - first).count(QString()));
    }
    // Calls of one interface between two markers.
    int callsOf(const QString &interface, const QString &from, const QString &to) const
    {
        const qsizetype first = m_events.indexOf(from);
        const qsizetype last = m_events.indexOf(to);
        return first < 0 || last < 0 ? -1 : int(m_interfaces.mid(first, last - first).count(interface));
    }

private:
    static inline const QString markerPath = u"/org/tavlen/test/marker"_qs;
    QDBusConnection m_markers;
    QProcess m_process;
    QByteArray m_buffer;
    bool m_monitoring = false;
    // A marker's name, or an empty string for each call.
    QStringList m_events;
    // Beside each event: the interface called, empty for a marker.
    QStringList m_interfaces;
};

// The keyboard group (layout) locked on the display, or set to `lock` first; -1 when XKB cannot
// be reached.
int keyboardGroup(std::optional<int> lock = std::nullopt)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const auto disconnect = qScopeGuard([c] {
        xcb_disconnect(c);
    });
    std::unique_ptr<xcb_xkb_use_extension_reply_t, decltype(&std::free)> xkb(
        xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr), &std::free);
    if (!xkb || !xkb->supported) {
        return -1;
    }
    if (lock) {
        xcb_request_check(
            c, xcb_xkb_latch_lock_state_checked(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, quint8(*lock), 0, 0, 0));
    }
    std::unique_ptr<xcb_xkb_get_state_reply_t, decltype(&std::free)> state(
        xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr), &std::free);
    return state ? state->lockedGroup : -1;
}

// The focused element, its application stopped (SIGSTOP) at the first call after the role (the
// terminal check), as the write begins, or with `atRole` at the first call of all (right after
// it was found), and let go on after a pause longer than a call waits.
class PausingElement : public AccessibleElement
{
public:
    PausingElement(AccessibleElement &inner, std::function<void()> pause, bool atRole = false)
        : m_inner(inner), m_pause(std::move(pause)), m_atRole(atRole)
    { }
    AttributeRead<QString> readRole() const override
    {
        if (m_atRole) {
            m_pause();
        }
        return m_inner.readRole();
    }
    std::optional<QString> value() const override
    {
        m_pause();
        return m_inner.value();
    }
    std::optional<QString> selectedText() const override
    {
        m_pause();
        return m_inner.selectedText();
    }
    AttributeRead<TextRange> readSelectedTextRange() const override
    {
        m_pause();
        return m_inner.readSelectedTextRange();
    }
    bool isSelectedTextSettable() const override
    {
        m_pause();
        return m_inner.isSelectedTextSettable();
    }
    std::optional<bool> isEditable() const override
    {
        m_pause();
        return m_inner.isEditable();
    }
    bool setSelectedText(const QString &text) override
    {
        m_pause();
        return m_inner.setSelectedText(text);
    }
    bool setSelectedTextRange(TextRange range) override
    {
        m_pause();
        return m_inner.setSelectedTextRange(range);
    }
    bool setValue(const QString &value) override
    {
        m_pause();
        return m_inner.setValue(value);
    }

private:
    AccessibleElement &m_inner;
    std::function<void()> m_pause;
    bool m_atRole;
};

// The desktop's accessibility service, with the target process paused once as a write begins, or
// with `atRole` as soon as its focused element was found.
class PausingAccessibilityService : public AccessibilityService
{
public:
    PausingAccessibilityService(AccessibilityService &inner, std::chrono::milliseconds pause, bool atRole = false)
        : m_inner(inner), m_state(std::make_shared<State>())
    {
        m_state->pause = pause;
        m_state->atRole = atRole;
    }
    ~PausingAccessibilityService() override
    {
        m_state->join();
    }
    bool paused() const
    {
        return m_state->paused;
    }
    // Stopped and not yet let go on.
    bool stillPaused() const
    {
        return m_state->paused && !m_state->resumed;
    }

    QCoro::Task<bool> isProcessTrusted() override
    {
        co_return co_await m_inner.isProcessTrusted();
    }
    QCoro::Task<std::optional<Distrust>> whyNotTrusted() override
    {
        co_return co_await m_inner.whyNotTrusted();
    }
    QCoro::Task<bool> requestTrust() override
    {
        co_return co_await m_inner.requestTrust();
    }
    QCoro::Task<bool> withFocusedElement(
        qint64 processIdentifier, std::shared_ptr<FocusedElementRequest> request, FocusedElementWork work) override
    {
        const pid_t pid = pid_t(processIdentifier);
        FocusedElementWork pausing = [state = m_state, pid, work](AccessibleElement *element) {
            if (!element) {
                return work(nullptr);
            }
            PausingElement busy(
                *element,
                [state, pid] {
                    if (!state->paused.exchange(true)) {
                        ::kill(pid, SIGSTOP);
                        // The state joins this thread before it goes.
                        state->resumer = std::thread([own = state.get(), pid] {
                            std::this_thread::sleep_for(own->pause);
                            own->resumed = true;
                            ::kill(pid, SIGCONT);
                        });
                    }
                },
                state->atRole);
            return work(&busy);
        };
        co_return co_await m_inner.withFocusedElement(processIdentifier, std::move(request), std::move(pausing));
    }

private:
    // Shared with the work on the service's thread.
    struct State {
        std::chrono::milliseconds pause {};
        bool atRole = false;
        std::atomic<bool> paused = false;
        std::atomic<bool> resumed = false;
        std::thread resumer;
        void join()
        {
            if (resumer.joinable()) {
                resumer.join();
            }
        }
        ~State()
        {
            join();
        }
    };
    AccessibilityService &m_inner;
    std::shared_ptr<State> m_state;
};
}

class TestInsertion : public QObject
{
    Q_OBJECT

    DesktopAccessibility m_desktop;

    static void xdotool(const QStringList &arguments)
    {
        int code = -1;
        DesktopTest::run(u"xdotool"_qs, arguments, 10000, &code);
        QCOMPARE(code, 0);
    }
    static void type(const QString &text)
    {
        xdotool({ u"type"_qs, u"--delay"_qs, u"20"_qs, text });
    }
    static void keys(const QStringList &names)
    {
        xdotool(QStringList { u"key"_qs, u"--delay"_qs, u"20"_qs } + names);
    }

    static void setAccessibilityEnabled(bool enabled)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            u"org.a11y.Bus"_qs, u"/org/a11y/bus"_qs, u"org.freedesktop.DBus.Properties"_qs, u"Set"_qs);
        call << u"org.a11y.Status"_qs << u"IsEnabled"_qs << QVariant::fromValue(QDBusVariant(enabled));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }

    // Brings a target to the front and waits until its field has the keyboard focus (the toolkit
    // takes it after the window manager; bringToFront waits for both).
    RunningApplication showTarget(TextTarget &target)
    {
        const RunningApplication application = m_desktop.bringToFront(target);
        if (!QTest::currentTestFailed()) {
            // The first search of a new application can outlast the deadline on a loaded machine
            // (the press then records without knowing); once found, the element is known from then on.
            [&] {
                QTRY_VERIFY_WITH_TIMEOUT(factsOf(application.processIdentifier).found, 10000);
                QTRY_VERIFY_WITH_TIMEOUT(QCoro::waitFor(m_desktop.manager->isTextInputFocused()), 10000);
            }();
        }
        return application;
    }

    struct ElementFacts {
        bool found = false;
        std::optional<QString> role;
        std::optional<bool> editable;
        bool selectedTextSettable = false;
        std::optional<QString> value;
    };
    // Reads the focused element where the service talks to other processes.
    ElementFacts factsOf(qint64 pid)
    {
        ElementFacts facts;
        QCoro::waitFor(m_desktop.accessibility.withFocusedElement(
            pid, std::make_shared<FocusedElementRequest>(), [&facts](AccessibleElement *element) {
                if (element) {
                    facts.found = true;
                    facts.role = element->role();
                    facts.editable = element->isEditable();
                    facts.selectedTextSettable = element->isSelectedTextSettable();
                    facts.value = element->value();
                }
                return element != nullptr;
            }));
        return facts;
    }

    // Whether one of a run of searches, each given up at its `calls`-th call, finds the focused
    // element.
    bool foundBySearchesCutShort(qint64 pid, int calls = 40, int searches = 50)
    {
        // Shared with the service's thread.
        struct Cut {
            std::shared_ptr<FocusedElementRequest> request;
            std::atomic<int> calls = 0;
        };
        auto cut = std::make_shared<Cut>();
        m_desktop.accessibility.setCallFailureForTests(
            [cut, calls](const AtspiReference &, const QString &, const QString &, const QVariantList &) {
                if (++cut->calls == calls) {
                    cut->request->abandon();
                }
                return false;
            });
        const auto healed = qScopeGuard([this] {
            m_desktop.accessibility.setCallFailureForTests({});
        });
        for (int search = 0; search < searches; ++search) {
            cut->request = std::make_shared<FocusedElementRequest>();
            cut->calls = 0;
            if (QCoro::waitFor(
                    m_desktop.accessibility.withFocusedElement(pid, cut->request, [](AccessibleElement *element) {
                        return element != nullptr;
                    }))) {
                return true;
            }
        }
        return false;
    }

    Outcome insert(const QString &text, const RunningApplication &application)
    {
        return QCoro::waitFor(m_desktop.manager->insertText(text, application));
    }
    std::optional<QString> clipboardText()
    {
        const std::optional<ClipboardContent> content = QCoro::waitFor(m_desktop.clipboard.read());
        return content ? content->text() : std::nullopt;
    }
    // Ends the session's accessibility bus launcher, whose bus ends with it, as when it crashed;
    // the session starts a new one at the next question for the bus's address.
    static void endAccessibilityBus()
    {
        QDBusConnectionInterface *session = QDBusConnection::sessionBus().interface();
        const QString launcher = u"org.a11y.Bus"_qs;
        const QDBusReply<uint> pid = session->servicePid(launcher);
        QVERIFY2(pid.isValid(), qPrintable(pid.error().message()));
        QCOMPARE(::kill(pid_t(pid.value()), SIGTERM), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!session->isServiceRegistered(launcher).value(), 10000);
    }
    // A connection of the test's own to the accessibility bus the session gives now, once its
    // registry answers there (a new bus starts its registry at the first question).
    static std::optional<QDBusConnection> connectToAccessibilityBus(const QString &name)
    {
        const QDBusMessage address
            = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(u"org.a11y.Bus"_qs, u"/org/a11y/bus"_qs,
                                                     u"org.a11y.Bus"_qs, u"GetAddress"_qs),
                QDBus::Block, 10000);
        if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty()) {
            return std::nullopt;
        }
        QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().constFirst().toString(), name);
        const QDBusMessage ping = QDBusMessage::createMethodCall(u"org.a11y.atspi.Registry"_qs,
            u"/org/a11y/atspi/accessible/root"_qs, u"org.freedesktop.DBus.Peer"_qs, u"Ping"_qs);
        const bool answers = bus.isConnected()
            && DesktopTest::waitFor(
                [&] {
                    return bus.call(ping, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
                },
                10000);
        return answers ? std::optional(bus) : std::nullopt;
    }
    // The bus name of each accessible application's process, as the registry lists them.
    static QHash<qint64, QString> accessibleApplications(const QDBusConnection &bus)
    {
        QHash<qint64, QString> names;
        const QDBusMessage children
            = bus.call(QDBusMessage::createMethodCall(u"org.a11y.atspi.Registry"_qs,
                           u"/org/a11y/atspi/accessible/root"_qs, u"org.a11y.atspi.Accessible"_qs, u"GetChildren"_qs),
                QDBus::Block, 2000);
        if (children.type() != QDBusMessage::ReplyMessage || children.arguments().isEmpty()) {
            return names;
        }
        for (const AtspiReference &application : AtspiConnection::referencesFrom(children.arguments().constFirst())) {
            const QDBusReply<uint> pid = bus.interface()->servicePid(application.service);
            if (pid.isValid()) {
                names.insert(pid.value(), application.service);
            }
        }
        return names;
    }

    // A target that takes text only by paste (a browser's identity).
    RunningApplication showPasteTarget(TextTarget &target)
    {
        RunningApplication application = showTarget(target);
        application.bundleIdentifier = u"org.mozilla.firefox"_qs;
        return application;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_desktop.start();
    }

    void frontmostApplicationIsTheActiveWindow()
    {
        TextTarget gtk(Kind::GtkEntry, u"Identity GTK"_qs);
        const RunningApplication gtkApp = showTarget(gtk);
        QCOMPARE(gtkApp.processIdentifier, gtk.pid());
        QCOMPARE(gtkApp.bundleIdentifier, u"Gtk_entry.py"_qs); // WM_CLASS class, unmapped
        QCOMPARE(m_desktop.frontmost.frontmostApplication(), std::optional(gtkApp));
        // A GTK3 entry reports TEXT + SINGLE_LINE, not ENTRY.
        const ElementFacts gtkElement = factsOf(gtk.pid());
        QVERIFY(gtkElement.found);
        QCOMPARE(gtkElement.role, std::optional(u"AXTextField"_qs));
        QCOMPARE(gtkElement.editable, std::optional(true));
        QVERIFY(gtkElement.selectedTextSettable);

        TextTarget qt(Kind::QtWidgets, u"Identity Qt"_qs);
        const RunningApplication qtApp = showTarget(qt);
        QCOMPARE(qtApp.processIdentifier, qt.pid());
        QCOMPARE(qtApp.bundleIdentifier, u"qt_text_target"_qs);
        QVERIFY(!m_desktop.frontmost.isActive(gtkApp));
        const ElementFacts qtElement = factsOf(qt.pid());
        QVERIFY(qtElement.found);
        QVERIFY(AccessibilityManager::textInputRoles.contains(qtElement.role.value_or(QString())));
        // Our own process is never asked over AT-SPI from the GUI thread.
        const ElementFacts own = factsOf(QCoreApplication::applicationPid());
        QVERIFY(own.found);
        QCOMPARE(own.value, std::nullopt);
    }

    // The Linux mail clients are the mail identity, so their windows get the email context;
    // unmapped, "thunderbird" matched no rule and was taken for a note.
    void mailClientWindowGetsTheEmailContext_data()
    {
        QTest::addColumn<QString>("wmClass");
        QTest::newRow("Thunderbird") << u"thunderbird"_qs;
        QTest::newRow("Betterbird") << u"betterbird"_qs;
        QTest::newRow("Evolution") << u"evolution"_qs;
    }
    void mailClientWindowGetsTheEmailContext()
    {
        QFETCH(QString, wmClass);
        TextTarget mail(Kind::GtkEntry, u"Inbox - Mail"_qs, 0, { u"--wmclass"_qs, wmClass });
        QVERIFY2(mail.waitUntilShown() != 0, qPrintable(QString::fromUtf8(mail.process().readAllStandardError())));
        const auto application = m_desktop.frontmost.applicationOfWindow(mail.window());
        QVERIFY(application);
        QCOMPARE(application->bundleIdentifier, u"com.apple.mail"_qs);
        QCOMPARE(AppContextDetector::contextForBundleID(application->bundleIdentifier), u"email"_qs);
    }

    void accessibilityWrite_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<Selection>("selection"); // once the keys are handled
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("afterCaret"); // "!" typed after the insertion shows the caret
        // GTK 4 serves no Collection interface and sets SHOWING on windows only: its field was
        // never found, and the press refused.
        const QList<std::pair<Kind, const char *>> kinds { { Kind::GtkEntry, "GTK entry" },
            { Kind::Gtk4Entry, "GTK 4 entry" }, { Kind::Gtk4TextView, "GTK 4 text view" },
            { Kind::QtWidgets, "Qt line edit" } };
        for (const auto &[kind, name] : kinds) {
            QTest::addRow("%s: caret in the middle", name) << kind << u"ac"_qs << QStringList { u"Left"_qs }
                                                           << Selection { 1, 1 } << u"b"_qs << u"abc"_qs << u"ab!c"_qs;
            QTest::addRow("%s: selection replaced", name)
                << kind << u"hello world"_qs << QStringList(5, u"shift+Left"_qs) << Selection { 6, 11 } << u"there"_qs
                << u"hello there"_qs << u"hello there!"_qs;
            QTest::addRow("%s: selection to the end", name)
                << kind << u"abc"_qs << QStringList { u"ctrl+a"_qs } << Selection { 0, 3 } << u"new"_qs << u"new"_qs
                << u"new!"_qs;
            QTest::addRow("%s: emoji, caret behind it", name)
                << kind << u"ab"_qs << QStringList { u"Left"_qs } << Selection { 1, 1 } << u"😀x"_qs << u"a😀xb"_qs
                << u"a😀x!b"_qs;
        }
    }
    void accessibilityWrite()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, typed);
        QFETCH(QStringList, keys);
        QFETCH(Selection, selection);
        QFETCH(QString, inserted);
        QFETCH(QString, expected);
        QFETCH(QString, afterCaret);
        if (kind == Kind::Gtk4Entry || kind == Kind::Gtk4TextView) {
            REQUIRE_GTK4();
        }
        TextTarget target(kind, u"Direct Target"_qs);
        const RunningApplication application = showTarget(target);
        type(typed);
        this->keys(keys);
        QTRY_COMPARE(target.text(), typed);
        // xdotool returns once the keys are sent, not once they are handled.
        QTRY_COMPARE(target.selection(), selection);

        QCOMPARE(insert(inserted, application), Outcome::InsertedByAccessibility);
        QTRY_COMPARE(target.text(), expected);
        type(u"!"_qs);
        QTRY_COMPARE(target.text(), afterCaret);
    }

    // GTK 3 offers each client a connection of its own, as the accessibility library uses: the
    // reads and writes of the text skip the bus daemon, and the words land as over the bus.
    // Qt offers none: its text is read over the bus.
    void textIsReadOverTheApplicationsOwnConnection_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("ownConnection");
        QTest::newRow("GTK entry: its own connection") << Kind::GtkEntry << true;
        QTest::newRow("Qt line edit: the bus") << Kind::QtWidgets << false;
    }
    void textIsReadOverTheApplicationsOwnConnection()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, ownConnection);
        REQUIRE_COMPONENT(
            !QStandardPaths::findExecutable(u"dbus-monitor"_qs).isEmpty(), u"dbus-monitor (apt package dbus-bin)"_qs);
        TextTarget target(kind, u"Peer Target"_qs);
        const RunningApplication application = showTarget(target);
        QVERIFY(!QTest::currentTestFailed());
        QString service;
        QTRY_VERIFY_WITH_TIMEOUT(!(service = accessibleApplicationOf(application.processIdentifier)).isEmpty(), 10000);
        const std::optional<AtspiConnection> bus = AtspiConnection::open(nullptr);
        QVERIFY(bus);
        // Asked at the first element, answered a moment later.
        if (ownConnection) {
            QTRY_VERIFY_WITH_TIMEOUT(bus->peerOf(service).has_value(), 10000);
        } else {
            QVERIFY(!bus->peerOf(service));
        }
        AccessibilityBusMonitor monitor(accessibilityBusAddress(), service);
        QVERIFY(monitor.mark(u"Before"_qs));
        QCOMPARE(insert(u"over"_qs, application), Outcome::InsertedByAccessibility);
        QTRY_COMPARE(target.text(), u"over"_qs);
        QVERIFY(monitor.mark(u"After"_qs));
        const int textCalls = monitor.callsOf(u"org.a11y.atspi.Text"_qs, u"Before"_qs, u"After"_qs)
            + monitor.callsOf(u"org.a11y.atspi.EditableText"_qs, u"Before"_qs, u"After"_qs);
        if (ownConnection) {
            QCOMPARE(textCalls, 0);
        } else {
            QVERIFY(textCalls > 0);
        }
    }

    // A program's own connection that accepts and never answers (nobody serves the socket it
    // offered): after one call's time-out that program is asked over the bus. It was used for
    // the program's whole life: each press waited about 3 s and was refused, each dictation pasted.
    void silentOwnConnectionGivesWayToTheBus()
    {
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QByteArray path = QFile::encodeName(directory.filePath(u"silent"_qs));
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // Listening, so every connection is accepted, and never read.
        const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        QVERIFY(silent >= 0);
        const auto closeSilent = qScopeGuard([silent] {
            ::close(silent);
        });
        QCOMPARE(::bind(silent, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        QCOMPARE(::listen(silent, 16), 0);
        AtspiConnection::setPeerAddressForTests([path](const QString &) {
            return u"unix:path="_qs + QFile::decodeName(path);
        });
        const auto offerTheirOwn = qScopeGuard([] {
            AtspiConnection::setPeerAddressForTests({});
        });

        TextTarget target(Kind::GtkEntry, u"Silent Connection Target"_qs);
        const RunningApplication application = m_desktop.bringToFront(target);
        QVERIFY(!QTest::currentTestFailed());
        QString service;
        QTRY_VERIFY_WITH_TIMEOUT(!(service = accessibleApplicationOf(application.processIdentifier)).isEmpty(), 10000);
        const std::optional<AtspiConnection> bus = AtspiConnection::open(nullptr);
        QVERIFY(bus);
        QTRY_VERIFY_WITH_TIMEOUT(bus->peerOf(service).has_value(), 10000);
        // A first read goes the silent way and waits out its time-out; from then on, the bus.
        QTRY_VERIFY_WITH_TIMEOUT(factsOf(application.processIdentifier).found, 10000);
        QVERIFY2(!bus->peerOf(service), "the silent connection is still used");
        for (const QString &words : { u"one "_qs, u"two"_qs }) {
            QVERIFY2(QCoro::waitFor(m_desktop.manager->isTextInputFocused()), "the press was refused");
            QCOMPARE(insert(words, application), Outcome::InsertedByAccessibility);
        }
        QTRY_COMPARE(target.text(), u"one two"_qs);
        // The silent way was taken.
        const int taken = ::accept4(silent, nullptr, nullptr, SOCK_CLOEXEC);
        QVERIFY2(taken >= 0, "nobody connected to the silent socket");
        ::close(taken);
    }

    // Each program's own connection is forgotten once the program left the bus: they stayed for
    // Tavlen's whole life, one more with each program closed.
    void closedProgramsLeaveNoConnectionBehind()
    {
        std::vector<std::unique_ptr<TextTarget>> closing;
        std::vector<qint64> closed;
        for (int i = 0; i < 3; ++i) {
            closing.push_back(std::make_unique<TextTarget>(Kind::GtkEntry, u"Closing Target %1"_qs.arg(i + 1)));
            const RunningApplication application = showTarget(*closing.back());
            QVERIFY(!QTest::currentTestFailed());
            QCOMPARE(insert(u"words"_qs, application), Outcome::InsertedByAccessibility);
            closed.push_back(application.processIdentifier);
        }
        TextTarget staying(Kind::GtkEntry, u"Staying Target"_qs);
        const RunningApplication stayingApp = showTarget(staying);
        QVERIFY(!QTest::currentTestFailed());
        const int open = AtspiConnection::peerEntryCount();
        QVERIFY2(open >= 4, qPrintable(QString::number(open)));

        closing.clear();
        for (const qint64 pid : closed) {
            QTRY_VERIFY_WITH_TIMEOUT(accessibleApplicationOf(pid).isEmpty(), 10000);
        }
        QCOMPARE(insert(u"words"_qs, stayingApp), Outcome::InsertedByAccessibility);
        QCOMPARE(AtspiConnection::peerEntryCount(), open - 3);
    }

    // A lookup whose caller went on without it (the deadline passed during a call) sends nothing
    // more: each call after it could wait a call's time-out on a hung program, holding the thread
    // 1 to 1.5 s past the deadline.
    void lookupSendsNothingAfterItsDeadline_data()
    {
        QTest::addColumn<QString>("method"); // the call during which the deadline passes
        QTest::addColumn<bool>("unanswered"); // that call times out
        QTest::addColumn<bool>("remembered"); // a lookup before found the field
        QTest::newRow("the toolkit read after the process id") << u"GetConnectionUnixProcessID"_qs << false << false;
        QTest::newRow("the remembered element or the search after the toolkit read") << u"Get"_qs << false << false;
        QTest::newRow("the first Collection match after the remembered element lost the focus")
            << u"GetState"_qs << true << true;
    }
    void lookupSendsNothingAfterItsDeadline()
    {
        QFETCH(QString, method);
        QFETCH(bool, unanswered);
        QFETCH(bool, remembered);
        TextTarget target(Kind::GtkEntry, u"Deadline Target"_qs);
        const RunningApplication application = showTarget(target);
        QVERIFY(!QTest::currentTestFailed());
        QString service;
        QTRY_VERIFY_WITH_TIMEOUT(!(service = accessibleApplicationOf(application.processIdentifier)).isEmpty(), 10000);
        AtspiAccessibilityService fresh; // nothing learned about the target yet
        const auto lookUp = [&](std::shared_ptr<FocusedElementRequest> request) {
            return QCoro::waitFor(fresh.withFocusedElement(
                application.processIdentifier, std::move(request), [](AccessibleElement *element) {
                    return element != nullptr;
                }));
        };
        if (remembered) {
            QVERIFY(lookUp(std::make_shared<FocusedElementRequest>()));
        }
        // Shared with the lookup's thread.
        struct Deadline {
            std::shared_ptr<FocusedElementRequest> request = std::make_shared<FocusedElementRequest>();
            std::atomic<bool> passed = false;
            QMutex mutex;
            QStringList after;
        };
        auto deadline = std::make_shared<Deadline>();
        fresh.setCallFailureForTests(
            [deadline, service, method, unanswered](const AtspiReference &object, const QString &interface,
                const QString &called, const QVariantList &arguments) {
                if (deadline->passed) {
                    const QMutexLocker locker(&deadline->mutex);
                    deadline->after << interface + u'.' + called;
                    return true;
                }
                const bool ofTheTarget = object.service == service || arguments.value(0).toString() == service;
                if (ofTheTarget && called == method) {
                    deadline->request->abandon();
                    deadline->passed = true;
                    return unanswered;
                }
                return false;
            });
        QVERIFY(!lookUp(deadline->request));
        QVERIFY(deadline->passed);
        const QMutexLocker locker(&deadline->mutex);
        QCOMPARE(deadline->after, QStringList());
        QCOMPARE(deadline->request->lookup(), FocusedElementRequest::Lookup::noAnswer);
    }

    // A field behind thousands of widgets in tree order is still found and written directly
    // (the benchmark prints how long it takes).
    void largeApplicationIsWrittenDirectly()
    {
        TextTarget target(Kind::GtkEntry, u"Large Target"_qs, 3000);
        const RunningApplication application = showTarget(target);
        QCOMPARE(insert(u"found"_qs, application), Outcome::InsertedByAccessibility);
        QTRY_COMPARE(target.text(), u"found"_qs);
    }

    // GTK 4's entry and text view count as text fields at the press: found although GTK 4 serves
    // no Collection interface and sets SHOWING on its windows only, with a text-input role and
    // text that can be written.
    void gtk4FieldIsATextInput_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("GTK 4 entry") << Kind::Gtk4Entry;
        QTest::newRow("GTK 4 text view") << Kind::Gtk4TextView;
    }
    void gtk4FieldIsATextInput()
    {
        QFETCH(Kind, kind);
        REQUIRE_GTK4();
        TextTarget target(kind, u"GTK 4 Target"_qs);
        const RunningApplication application = showTarget(target);
        QVERIFY(!QTest::currentTestFailed());
        const ElementFacts facts = factsOf(application.processIdentifier);
        QVERIFY(facts.found);
        QVERIFY2(AccessibilityManager::textInputRoles.contains(facts.role.value_or(QString())),
            qPrintable(facts.role.value_or(u"no role"_qs)));
        QCOMPARE(facts.editable, std::optional(true));
        QVERIFY(facts.selectedTextSettable);
        QVERIFY(QCoro::waitFor(m_desktop.manager->isTextInputFocused()));
    }

    // GNOME Text Editor (GTK 4), a new document with the caret in it, as a user has it: the press
    // counts it as a text field and the words land at the caret. Read back from the draft the
    // editor saves by itself, not over the accessibility bus.
    void gnomeTextEditorGetsTheWords()
    {
        REQUIRE_COMPONENT(
            QFile::exists(u"/usr/bin/gnome-text-editor"_qs), u"GNOME Text Editor (apt package gnome-text-editor)"_qs);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString drafts = data.filePath(u"org.gnome.TextEditor/drafts"_qs);
        const auto draft = [&drafts] {
            const QFileInfoList files = QDir(drafts).entryInfoList(QDir::Files);
            QFile file(files.value(0).filePath());
            if (files.size() != 1 || !file.open(QIODevice::ReadOnly)) {
                return QString();
            }
            // Saved with the newline the editor ends every file with.
            const QString text = QString::fromUtf8(file.readAll());
            return text.endsWith(u'\n') ? text.chopped(1) : text;
        };
        // Another program's window beside the editor's, as on a user's desktop.
        TextTarget other(Kind::GtkEntry, u"Another Window"_qs);
        QVERIFY2(other.waitUntilShown() != 0, qPrintable(other.errors()));
        QProcess editor;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_DATA_HOME"_qs, data.path()); // its drafts
        environment.insert(u"GSETTINGS_BACKEND"_qs, u"memory"_qs);
        editor.setProcessEnvironment(environment);
        // A new window with a new document, no other session restored.
        editor.start(u"/usr/bin/gnome-text-editor"_qs, { u"--standalone"_qs });
        const auto stop = qScopeGuard([&editor] {
            editor.terminate();
            if (!editor.waitForFinished(5000)) {
                editor.kill();
                editor.waitForFinished(2000);
            }
        });
        QVERIFY2(editor.waitForStarted(10000), qPrintable(editor.errorString()));
        std::optional<RunningApplication> application;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Every condition, not any one of them: another visible window matches "--onlyvisible".
                const QStringList windows = DesktopTest::findWindows({ u"--all"_qs, u"--onlyvisible"_qs, u"--pid"_qs,
                    QString::number(editor.processId()), u"--name"_qs, u"."_qs });
                if (!windows.isEmpty()) {
                    application = m_desktop.frontmost.applicationOfWindow(windows.constFirst().toULongLong());
                }
                return application.has_value();
            }(),
            30000);
        QCOMPARE(application->processIdentifier, editor.processId());
        QVERIFY(m_desktop.frontmost.activate(*application));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.frontmost.isActive(*application), 5000);
        // Presses whose wait ends before a whole first walk of the window, as on a small busy
        // machine: one of them finds the document. Each started over and ended where the last
        // did, so every dictation was pasted.
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return foundBySearchesCutShort(application->processIdentifier);
            },
            30000));
        QVERIFY(QCoro::waitFor(m_desktop.manager->isTextInputFocused()));
        type(u"hello "_qs);
        QTRY_COMPARE_WITH_TIMEOUT(draft(), u"hello "_qs, 30000);

        QCOMPARE(insert(u"dictated wörds 😀"_qs, *application), Outcome::InsertedByAccessibility);
        type(u"!"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(draft(), u"hello dictated wörds 😀!"_qs, 30000);
    }

    // A window of thousands of hidden elements and no Collection interface (Qt) is walked. Each
    // search given up at its caller's deadline ends there, within a call, instead of reading on
    // for seconds: the pool's threads come free, and another application's lookup does not wait
    // behind them.
    void walkEndsAtItsDeadline()
    {
        REQUIRE_COMPONENT(
            !QStandardPaths::findExecutable(u"dbus-monitor"_qs).isEmpty(), u"dbus-monitor (apt package dbus-bin)"_qs);
        TextTarget big(Kind::QtWidgets, u"Big List Target"_qs, 0, { u"--list"_qs, u"3000"_qs });
        QVERIFY2(big.waitUntilShown() != 0, qPrintable(big.errors()));
        // In front of the Qt window: nothing there has the keyboard focus, so a search reads on
        // through every item of the list.
        TextTarget gtk(Kind::GtkEntry, u"Responsive Target"_qs);
        const RunningApplication gtkApp = showTarget(gtk);
        QVERIFY(!QTest::currentTestFailed());
        QString bigService;
        QTRY_VERIFY_WITH_TIMEOUT(!(bigService = accessibleApplicationOf(big.pid())).isEmpty(), 10000);
        AccessibilityBusMonitor monitor(accessibilityBusAddress(), bigService);
        QVERIFY(monitor.mark(u"Started"_qs));

        // As many presses as the service searches at once.
        constexpr int presses = 8;
        auto ended = std::make_shared<std::atomic<int>>(0);
        std::vector<std::shared_ptr<FocusedElementRequest>> requests;
        for (int press = 0; press < presses; ++press) {
            requests.push_back(std::make_shared<FocusedElementRequest>());
            [](AtspiAccessibilityService *service, qint64 pid, std::shared_ptr<FocusedElementRequest> request,
                std::shared_ptr<std::atomic<int>> ended) -> QCoro::Task<> {
                QCoro::Task<bool> searching = service->withFocusedElement(pid, request, [](AccessibleElement *) {
                    return false;
                });
                co_await std::move(searching);
                ++*ended;
            }(&m_desktop.accessibility, big.pid(), requests.back(), ended);
        }
        // The callers' deadline passes while the searches read the list's items.
        QTRY_VERIFY_WITH_TIMEOUT(monitor.calls(u"Started"_qs) >= 500, 30000);
        for (const auto &request : requests) {
            request->abandon();
        }
        QVERIFY(monitor.mark(u"Abandoned"_qs));

        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto found = std::make_shared<std::atomic<bool>>(false);
        QCoro::Task<bool> lookup = m_desktop.accessibility.withFocusedElement(gtkApp.processIdentifier,
            std::make_shared<FocusedElementRequest>(), [answered, found](AccessibleElement *element) {
                *found = element && AccessibilityManager::isEditableTextElement(*element).value_or(false);
                *answered = true;
                return bool(*found);
            });
        QTRY_VERIFY_WITH_TIMEOUT(*answered, 60000);
        QVERIFY(monitor.mark(u"Answered"_qs));
        QTRY_COMPARE_WITH_TIMEOUT(ended->load(), presses, 120000);
        QVERIFY(monitor.mark(u"Ended"_qs));
        QVERIFY(QCoro::waitFor(std::move(lookup)));
        QVERIFY(*found);
        // A search asks at most what it had begun before its caller gave up.
        const QString counts = u"%1 calls after the deadline, %2 of them before the other lookup answered"_qs
                                   .arg(monitor.calls(u"Abandoned"_qs, u"Ended"_qs))
                                   .arg(monitor.calls(u"Abandoned"_qs, u"Answered"_qs));
        QVERIFY2(monitor.calls(u"Abandoned"_qs, u"Ended"_qs) <= 2 * presses, qPrintable(counts));
    }

    // A program busy for a moment as the write begins (stopped longer than a call waits for its
    // answer) gets the words at its caret, written or pasted, and the outcome says which. The
    // unanswered read of the selection was taken for a field without a caret: the words were
    // appended and reported written.
    void busyTargetGetsTheWordsAtTheCaret_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<bool>("pastedOnly"); // else written, or pasted on a loaded machine
        const QList<std::pair<Kind, const char *>> kinds { { Kind::GtkEntry, "GTK entry" },
            { Kind::QtWidgets, "Qt line edit" } };
        for (const auto &[kind, name] : kinds) {
            QTest::addRow("%s busy for 600 ms: read again, the words at the caret", name) << kind << 600 << false;
            QTest::addRow("%s busy past two reads: pasted at the caret", name) << kind << 1800 << true;
        }
    }
    void busyTargetGetsTheWordsAtTheCaret()
    {
        QFETCH(Kind, kind);
        QFETCH(int, pauseMs);
        QFETCH(bool, pastedOnly);
        TextTarget target(kind, u"Busy Target"_qs);
        const RunningApplication application = showTarget(target);
        type(u"ac"_qs);
        keys({ u"Left"_qs });
        QTRY_COMPARE(target.text(), u"ac"_qs);
        QTRY_COMPARE(target.selection(), (Selection { 1, 1 }));
        const auto resume = qScopeGuard([&target] {
            ::kill(pid_t(target.pid()), SIGCONT);
        });

        PausingAccessibilityService busy(m_desktop.accessibility, std::chrono::milliseconds(pauseMs));
        AccessibilityManager manager(
            &m_desktop.frontmost, &busy, &m_desktop.keyboard, &m_desktop.clipboard, &m_desktop.primarySelection);
        QTRY_VERIFY(manager.isAuthorized());
        const Outcome outcome = QCoro::waitFor(manager.insertText(u"b"_qs, application));
        QVERIFY(busy.paused());
        QVERIFY2(outcome == Outcome::Pasted || (!pastedOnly && outcome == Outcome::InsertedByAccessibility),
            QMetaEnum::fromType<Outcome>().valueToKey(int(outcome)));
        QTRY_COMPARE(target.text(), u"abc"_qs);
        type(u"!"_qs);
        QTRY_COMPARE(target.text(), u"ab!c"_qs);
        QVERIFY2(!target.texts().contains(u"acb"_qs), qPrintable(target.texts().join(u'|')));
    }

    // A program stopped right after its field was found, for longer than the reads wait (3.5 s):
    // the press records while it is still stopped, and the words land once it goes on (pasted,
    // checked by its request). Refused after about 3 s before, as if no text field had focus.
    void busyFieldAtThePressRecords_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("GTK entry") << Kind::GtkEntry;
        QTest::newRow("Qt line edit") << Kind::QtWidgets;
    }
    void busyFieldAtThePressRecords()
    {
        QFETCH(Kind, kind);
        TextTarget target(kind, u"Busy At The Press"_qs);
        const RunningApplication application = showTarget(target);
        const auto resume = qScopeGuard([&target] {
            ::kill(pid_t(target.pid()), SIGCONT);
        });

        PausingAccessibilityService busy(m_desktop.accessibility, std::chrono::milliseconds(3500), true);
        AccessibilityManager manager(
            &m_desktop.frontmost, &busy, &m_desktop.keyboard, &m_desktop.clipboard, &m_desktop.primarySelection);
        QTRY_VERIFY(manager.isAuthorized());
        // On a loaded machine the search itself may miss the deadline: then the field was not
        // found, nothing was stopped, and the press is made again.
        bool focused = false;
        for (int press = 0; press < 5 && !busy.paused(); ++press) {
            focused = QCoro::waitFor(manager.isTextInputFocused());
        }
        QVERIFY(busy.paused());
        QVERIFY2(focused, "the press was refused");
        QVERIFY2(busy.stillPaused(), "the press waited for the stopped program");

        // The user speaks meanwhile; the dictation ends once the program is back.
        QTRY_VERIFY_WITH_TIMEOUT(!busy.stillPaused(), 10000);
        const Outcome outcome = QCoro::waitFor(manager.insertText(u"busy words "_qs, application));
        QVERIFY2(outcome == Outcome::Pasted || outcome == Outcome::InsertedByAccessibility,
            QMetaEnum::fromType<Outcome>().valueToKey(int(outcome)));
        QTRY_COMPARE(target.text(), u"busy words "_qs);
    }

    // Positions after characters outside the BMP: GTK counts code points, Qt UTF-16 units.
    void emojiAlreadyInTheField_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("GTK entry") << Kind::GtkEntry;
        QTest::newRow("Qt line edit") << Kind::QtWidgets;
    }
    void emojiAlreadyInTheField()
    {
        QFETCH(Kind, kind);
        TextTarget target(kind, u"Emoji Target"_qs);
        const RunningApplication application = showTarget(target);
        QCOMPARE(insert(u"😀😀ab"_qs, application), Outcome::InsertedByAccessibility);
        QTRY_COMPARE(target.text(), u"😀😀ab"_qs);
        keys({ u"Left"_qs });
        QTRY_COMPARE(target.selection(), (Selection { 3, 3 }));
        QCOMPARE(insert(u"x"_qs, application), Outcome::InsertedByAccessibility);
        QTRY_COMPARE(target.text(), u"😀😀axb"_qs);
        QTRY_COMPARE(target.selection(), (Selection { 4, 4 }));
        keys({ u"shift+Home"_qs });
        QTRY_COMPARE(target.selection(), (Selection { 0, 4 }));
        QCOMPARE(insert(u"🎉"_qs, application), Outcome::InsertedByAccessibility);
        QTRY_COMPARE(target.text(), u"🎉b"_qs);
        type(u"!"_qs);
        QTRY_COMPARE(target.text(), u"🎉!b"_qs);
    }

    // A toolkit read that failed is no answer, not "not Qt": counted in code points, the words
    // landed after an emoji in a Qt field, were judged uncertain and were also left on the
    // clipboard. Now they are pasted and checked by the target's request; the next lookup reads
    // the toolkit again and writes directly.
    void failedToolkitReadIsNoAnswer()
    {
        TextTarget target(Kind::QtWidgets, u"Toolkit Read Target"_qs);
        const RunningApplication application = m_desktop.bringToFront(target);
        QVERIFY(!QTest::currentTestFailed());
        // The emoji arrive by paste: no lookup of this program before the failing read.
        QVERIFY(QCoro::waitFor(m_desktop.clipboard.setText(u"😀😀ab"_qs)));
        keys({ u"ctrl+v"_qs });
        QTRY_COMPARE(target.text(), u"😀😀ab"_qs);
        keys({ u"Left"_qs });
        QTRY_COMPARE(target.selection(), (Selection { 3, 3 }));

        // The application's first ToolkitName read fails, as one that timed out does.
        auto failed = std::make_shared<std::atomic<int>>(0);
        m_desktop.accessibility.setCallFailureForTests([failed](const AtspiReference &, const QString &interface,
                                                           const QString &method, const QVariantList &arguments) {
            return interface == u"org.freedesktop.DBus.Properties" && method == u"Get"
                && arguments.value(1).toString() == u"ToolkitName" && failed->fetch_add(1) == 0;
        });
        const auto healed = qScopeGuard([this] {
            m_desktop.accessibility.setCallFailureForTests({});
        });
        QCOMPARE(insert(u"x"_qs, application), Outcome::Pasted);
        QVERIFY(failed->load() >= 1);
        QTRY_COMPARE(target.text(), u"😀😀axb"_qs);
        QCOMPARE(clipboardText(), std::optional(u"😀😀ab"_qs));
        QTRY_COMPARE(target.selection(), (Selection { 4, 4 }));
        QCOMPARE(insert(u"y"_qs, application), Outcome::InsertedByAccessibility);
        QTRY_COMPARE(target.text(), u"😀😀axyb"_qs);
        type(u"!"_qs);
        QTRY_COMPARE(target.text(), u"😀😀axy!b"_qs);
    }

    // A Qt Quick TextField has no editable-text interface in Qt 6.4: the text is pasted.
    void quickTextFieldByPaste()
    {
        TextTarget target(Kind::QtQuick, u"Quick Target"_qs);
        const RunningApplication application = showTarget(target);
        type(u"hello "_qs);
        QTRY_COMPARE(target.text(), u"hello "_qs);
        QVERIFY(QCoro::waitFor(m_desktop.clipboard.setText(u"previous clipboard"_qs)));

        QCOMPARE(insert(u"wörld 😀"_qs, application), Outcome::Pasted);
        QTRY_COMPARE(target.text(), u"hello wörld 😀"_qs);
        QCOMPARE(clipboardText(), std::optional(u"previous clipboard"_qs));
        type(u"!"_qs);
        QTRY_COMPARE(target.text(), u"hello wörld 😀!"_qs);
    }

    // A browser identity pastes even into a GTK entry; the previous clipboard text comes back,
    // also when it belongs to another application (read from there, put back by us).
    void pasteRestoresThePreviousClipboard_data()
    {
        QTest::addColumn<bool>("copiedInTheTarget");
        QTest::newRow("our own previous text") << false;
        QTest::newRow("another application's previous text") << true;
    }
    void pasteRestoresThePreviousClipboard()
    {
        QFETCH(bool, copiedInTheTarget);
        TextTarget target(Kind::GtkEntry, u"Paste Target"_qs);
        RunningApplication application = showTarget(target);
        application.bundleIdentifier = u"org.mozilla.firefox"_qs;
        QString before;
        if (copiedInTheTarget) {
            before = u"foreign words"_qs;
            type(before);
            keys({ u"ctrl+a"_qs, u"ctrl+c"_qs, u"End"_qs });
            QTRY_COMPARE(clipboardText(), std::optional(before));
        } else {
            QVERIFY(QCoro::waitFor(m_desktop.clipboard.setText(u"kept"_qs)));
        }

        QCOMPARE(insert(u" pasted 😀"_qs, application), Outcome::Pasted);
        QTRY_COMPARE(target.text(), before + u" pasted 😀"_qs);
        QCOMPARE(clipboardText(), std::optional(copiedInTheTarget ? before : u"kept"_qs));
    }

    // Held shortcut modifiers would turn Control+V into Control+Alt+V, which pastes nothing.
    void heldShortcutKeysDelayThePaste()
    {
        TextTarget target(Kind::GtkEntry, u"Held Keys Target"_qs);
        RunningApplication application = showTarget(target);
        application.bundleIdentifier = u"org.mozilla.firefox"_qs;
        xdotool({ u"keydown"_qs, u"alt"_qs });
        auto task = m_desktop.manager->insertText(u"after release"_qs, application);
        QTest::qWait(400);
        QVERIFY(target.texts().isEmpty());
        xdotool({ u"keyup"_qs, u"alt"_qs });
        QCOMPARE(QCoro::waitFor(std::move(task)), Outcome::Pasted);
        QTRY_COMPARE(target.text(), u"after release"_qs);
    }

    // A program with two windows (two documents): the words go to the window the dictation began
    // in, whichever window of the program the user has clicked into meanwhile. The program's
    // focused element is the other window's field then; the other window gets nothing.
    void otherWindowOfTheSameProgramGetsNothing_data()
    {
        QTest::addColumn<bool>("movedToTheOther"); // else: the other window had the last dictation
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("moved to the other window while the text was processed: pasted into the first")
            << true << Outcome::Pasted;
        QTest::newRow("back from the other window after dictating there: written into the first")
            << false << Outcome::InsertedByAccessibility;
    }
    void otherWindowOfTheSameProgramGetsNothing()
    {
        QFETCH(bool, movedToTheOther);
        QFETCH(Outcome, outcome);
        const QString secondTitle = u"Second Document"_qs;
        TextTarget program(Kind::GtkEntry, u"First Document"_qs, 0, { u"--second-window"_qs, secondTitle });
        const quint64 secondWindow = program.windowTitled(secondTitle);
        QVERIFY2(secondWindow != 0, qPrintable(program.errors()));
        QStringList secondExpected;
        if (!movedToTheOther) {
            QVERIFY(program.focusField(secondWindow));
            const auto second = m_desktop.frontmost.applicationOfWindow(secondWindow);
            QVERIFY(second);
            QCOMPARE(insert(u"second"_qs, *second), Outcome::InsertedByAccessibility);
            QTRY_COMPARE(program.secondTexts(), QStringList { u"second"_qs });
            secondExpected << u"second"_qs;
        }
        const RunningApplication first = showTarget(program);
        QVERIFY(program.focusField());
        if (movedToTheOther) {
            // The dictation in the first window has ended; its text is still on its way.
            QVERIFY(program.focusField(secondWindow));
            QVERIFY(!m_desktop.frontmost.isActive(first));
        }

        QCOMPARE(insert(u"dictated words"_qs, first), outcome);
        QTRY_COMPARE(program.text(), u"dictated words"_qs);
        QTest::qWait(300);
        QCOMPARE(program.secondTexts(), secondExpected);
    }

    // Keys go to the focused window: a target that cannot come to the front gets nothing, the
    // window that has the focus gets nothing, and the text waits on the clipboard.
    void unreachableTargetReceivesNothing_data()
    {
        QTest::addColumn<bool>("closeInsteadOfHide");
        QTest::addColumn<bool>("browserIdentity");
        QTest::newRow("hidden window, pasted") << false << true;
        QTest::newRow("closed application, pasted") << true << true;
        QTest::newRow("closed application, direct write first") << true << false;
    }
    void unreachableTargetReceivesNothing()
    {
        QFETCH(bool, closeInsteadOfHide);
        QFETCH(bool, browserIdentity);
        TextTarget unreachable(Kind::GtkEntry, u"Unreachable"_qs);
        RunningApplication application = showTarget(unreachable);
        if (browserIdentity) {
            application.bundleIdentifier = u"org.mozilla.firefox"_qs;
        }
        TextTarget bystander(Kind::GtkEntry, u"Bystander"_qs);
        const RunningApplication bystanderApp = showTarget(bystander);
        if (closeInsteadOfHide) {
            unreachable.process().terminate();
            QVERIFY(unreachable.process().waitForFinished(5000));
        } else {
            xdotool({ u"windowunmap"_qs, QString::number(unreachable.window()) });
            QTRY_VERIFY(
                DesktopTest::findWindows({ u"--all"_qs, u"--onlyvisible"_qs, u"--pid"_qs,
                                             QString::number(unreachable.pid()), u"--name"_qs, u"^Unreachable$"_qs })
                    .isEmpty());
        }
        QVERIFY(m_desktop.frontmost.isActive(bystanderApp));

        QCOMPARE(insert(u"secret words"_qs, application), Outcome::LeftOnClipboard);
        QTest::qWait(600);
        QVERIFY2(bystander.texts().isEmpty(), qPrintable(bystander.texts().join(u'|')));
        QVERIFY(unreachable.texts().isEmpty());
        QCOMPARE(clipboardText(), std::optional(u"secret words"_qs));
    }

    // The user's clipboard comes back only once the target has asked for the text, however late;
    // a target that never asks leaves the text on the clipboard, and a clipboard manager reading
    // it meanwhile proves nothing.
    void pasteWaitsForTheTargetsRequest_data()
    {
        QTest::addColumn<QStringList>("targetOptions");
        // A clipboard manager (clipboard_peer's modes): "manager" reads each new content, "keeper"
        // copies it and takes the clipboard over with the copy.
        QTest::addColumn<QStringList>("clipboardManager");
        QTest::addColumn<Outcome>("outcome");
        const QStringList reads { u"manager"_qs, u"400"_qs };
        QTest::newRow("target pastes 1.5 s after Control+V: gets the dictation")
            << QStringList { u"--paste-delay"_qs, u"1500"_qs } << QStringList() << Outcome::Pasted;
        QTest::newRow("target ignores Control+V: the text stays on the clipboard")
            << QStringList { u"--no-paste"_qs } << QStringList() << Outcome::LeftOnClipboard;
        QTest::newRow("target ignores Control+V, a clipboard manager reads: still on the clipboard")
            << QStringList { u"--no-paste"_qs } << reads << Outcome::LeftOnClipboard;
        QTest::newRow("target pastes late, a clipboard manager reads first: gets the dictation")
            << QStringList { u"--paste-delay"_qs, u"1500"_qs } << reads << Outcome::Pasted;
        // A manager that took the text first served the target unseen: a false notice, and the
        // user's clipboard never came back.
        QTest::newRow("a manager takes each content over at once: pasted, the user's clipboard back")
            << QStringList() << QStringList { u"keeper"_qs, u"0"_qs } << Outcome::Pasted;
        QTest::newRow("a manager takes each content over after 50 ms: pasted, the user's clipboard back")
            << QStringList() << QStringList { u"keeper"_qs, u"50"_qs } << Outcome::Pasted;
        QTest::newRow("target ignores Control+V, a manager takes the text over: still on the clipboard")
            << QStringList { u"--no-paste"_qs } << QStringList { u"keeper"_qs, u"0"_qs } << Outcome::LeftOnClipboard;
        // Its copy never held exactly the dictation, whose trailing space it cut: the user's
        // clipboard was not put back.
        QTest::newRow("a manager that trims each copy at once: pasted, the user's clipboard back")
            << QStringList() << QStringList { u"keeper"_qs, u"0"_qs, u"--trim"_qs } << Outcome::Pasted;
        QTest::newRow("a manager that trims each copy after 50 ms: pasted, the user's clipboard back")
            << QStringList() << QStringList { u"keeper"_qs, u"50"_qs, u"--trim"_qs } << Outcome::Pasted;
        // Its unanswered read-back was taken for something else copied.
        QTest::newRow("a manager busy for 3 s after each copy: pasted, the user's clipboard back")
            << QStringList() << QStringList { u"keeper"_qs, u"0"_qs, u"--busy"_qs, u"3000"_qs } << Outcome::Pasted;
        // Its copy came from a client that had not read the text: taken for the user's copy.
        QTest::newRow("a manager that reads over a second connection: pasted, the user's clipboard back")
            << QStringList() << QStringList { u"keeper"_qs, u"0"_qs, u"--read-over-own-connection"_qs }
            << Outcome::Pasted;
        // It had read the text during the paste, as a manager does: its copy was taken for a
        // manager's and replaced by the user's old clipboard.
        QTest::newRow("a program reads the text and copies something 150 ms later: the new copy stays")
            << QStringList() << QStringList { u"copier"_qs, u"150"_qs, u"the user's new copy"_qs } << Outcome::Pasted;
    }
    void pasteWaitsForTheTargetsRequest()
    {
        QFETCH(QStringList, targetOptions);
        QFETCH(QStringList, clipboardManager);
        QFETCH(Outcome, outcome);
        TextTarget target(Kind::QtWidgets, u"Late Target"_qs, 0, targetOptions);
        const RunningApplication application = showPasteTarget(target);
        QVERIFY(QCoro::waitFor(m_desktop.clipboard.setText(u"previous clipboard"_qs)));
        // A busy reader reads a moment after each change of owner, after the keystroke.
        std::unique_ptr<ClipboardPeer> manager;
        if (!clipboardManager.isEmpty()) {
            manager = std::make_unique<ClipboardPeer>(clipboardManager);
            QVERIFY(manager->waitFor("ready"));
        }
        const bool keeper = clipboardManager.value(0) == u"keeper";
        const bool copier = clipboardManager.value(0) == u"copier";

        // As every dictation does, it ends with a space.
        QCOMPARE(insert(u"dictated words "_qs, application), outcome);
        if (manager && !keeper) {
            QVERIFY(manager->waitFor("read"));
            QVERIFY(manager->values("read").contains("\"dictated words \""));
        }
        if (copier) {
            QVERIFY(manager->waitFor("copied"));
        }
        const QByteArray expected = copier ? QByteArray("\"the user's new copy\"")
            : outcome == Outcome::Pasted   ? QByteArray("\"previous clipboard\"")
                                           : QByteArray("\"dictated words \"");
        if (keeper) {
            // The keeper ends up holding what the clipboard holds in the end.
            QVERIFY(manager->waitFor("kept"));
            QTRY_VERIFY_WITH_TIMEOUT(manager->values("kept").contains(expected), 10000);
        }
        const QHash<QByteArray, QByteArray> clipboard = ClipboardPeer::dump();
        if (outcome == Outcome::Pasted) {
            QTRY_COMPARE(target.text(), u"dictated words "_qs);
            QCOMPARE(clipboard.value("text"), expected);
            // Pasted once: nothing pastes it a second time.
            QCOMPARE(target.text(), u"dictated words "_qs);
        } else {
            QTest::qWait(200);
            QVERIFY2(target.texts().isEmpty(), qPrintable(target.texts().join(u'|')));
            QCOMPARE(clipboard.value("text"), expected);
        }
    }

    // A program that asks for the text from an X connection of its own (as Alacritty does) is
    // still the target: its request is served at once, not held as another application's, and
    // counts as the paste. It was held until its read gave up, and the words were reported left
    // on the clipboard.
    void targetReadingOverItsOwnConnectionGetsTheWords_data()
    {
        QTest::addColumn<QStringList>("clipboardManager");
        QTest::newRow("no clipboard manager") << QStringList();
        QTest::newRow("a manager takes each content over at once") << QStringList { u"keeper"_qs, u"0"_qs };
    }
    void targetReadingOverItsOwnConnectionGetsTheWords()
    {
        QFETCH(QStringList, clipboardManager);
        const QString title = u"Own Connection Target"_qs;
        ClipboardPeer target({ u"own-connection-target"_qs, title });
        QVERIFY(target.waitFor("ready"));
        std::optional<RunningApplication> application;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const quint64 window
                    = DesktopTest::findWindows({ u"--onlyvisible"_qs, u"--name"_qs, u"^"_qs + title + u"$"_qs })
                          .value(0)
                          .toULongLong();
                if (window != 0) {
                    application = m_desktop.frontmost.applicationOfWindow(window);
                }
                return application.has_value();
            }(),
            20000);
        QCOMPARE(application->processIdentifier, target.process().processId());
        // Taken as a browser: pasted, and checked by its request.
        application->bundleIdentifier = u"org.mozilla.firefox"_qs;
        QVERIFY(m_desktop.frontmost.activate(*application));
        QTRY_VERIFY(m_desktop.frontmost.isActive(*application));
        QVERIFY(QCoro::waitFor(m_desktop.clipboard.setText(u"previous clipboard"_qs)));
        std::unique_ptr<ClipboardPeer> manager;
        if (!clipboardManager.isEmpty()) {
            manager = std::make_unique<ClipboardPeer>(clipboardManager);
            QVERIFY(manager->waitFor("ready"));
        }

        QCOMPARE(insert(u"dictated words"_qs, *application), Outcome::Pasted);
        QVERIFY(target.waitFor("pasted"));
        QCOMPARE(target.values("pasted"), QList<QByteArray> { "\"dictated words\"" });
        if (manager) {
            QTRY_VERIFY_WITH_TIMEOUT(manager->values("kept").contains("\"previous clipboard\""), 10000);
        }
        QCOMPARE(ClipboardPeer::dump().value("text"), QByteArray("\"previous clipboard\""));
    }

    // Chromium asks for the formats again after the text while it pastes: taking the clipboard
    // back at its first request pasted nothing. The dictation lands in the page's field and the
    // user's clipboard comes back.
    void chromiumPageFieldGetsThePaste()
    {
        REQUIRE_COMPONENT(ChromiumField::isInstalled(), u"Chromium (apt package chromium)"_qs);
        ChromiumField chromium;
        QVERIFY(chromium.start());
        std::optional<RunningApplication> application;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QStringList found
                    = DesktopTest::findWindows({ u"--onlyvisible"_qs, u"--name"_qs, u"^"_qs + ChromiumField::title });
                if (!found.isEmpty()) {
                    application = m_desktop.frontmost.applicationOfWindow(found.first().toULongLong());
                }
                return application.has_value();
            }(),
            60000);
        QVERIFY(m_desktop.frontmost.activate(*application));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.frontmost.isActive(*application), 5000);
        // The page's field has the keyboard focus once a typed key reaches it.
        QVERIFY(DesktopTest::waitFor(
            [&] {
                if (chromium.texts().isEmpty()) {
                    DesktopTest::xdotool({ u"type"_qs, u"w"_qs });
                    QTest::qWait(300);
                }
                return !chromium.texts().isEmpty();
            },
            30000));
        keys({ u"ctrl+a"_qs });
        type(u"hello "_qs);
        QTRY_VERIFY_WITH_TIMEOUT(chromium.texts().contains(u"hello "_qs), 10000);
        QVERIFY(QCoro::waitFor(m_desktop.clipboard.setText(u"previous clipboard"_qs)));

        QCOMPARE(insert(u"dictated wörds 😀"_qs, *application), Outcome::Pasted);
        QTRY_VERIFY2_WITH_TIMEOUT(
            chromium.texts().contains(u"hello dictated wörds 😀"_qs), qPrintable(chromium.texts().join(u'|')), 10000);
        QCOMPARE(ClipboardPeer::dump().value("text"), QByteArray("\"previous clipboard\""));
    }

    // What another application had on the clipboard (an image, rich text) comes back whole,
    // as other applications read it.
    void pasteRestoresEveryFormat_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::newRow("an image") << u"own-image"_qs;
        QTest::newRow("rich text") << u"own-html"_qs;
    }
    void pasteRestoresEveryFormat()
    {
        QFETCH(QString, owner);
        TextTarget target(Kind::QtWidgets, u"Formats Target"_qs);
        const RunningApplication application = showPasteTarget(target);
        ClipboardPeer peer({ owner });
        QVERIFY(peer.waitFor("ready"));
        const QHash<QByteArray, QByteArray> before = ClipboardPeer::dump();
        QVERIFY(!before.value("image").isEmpty() || !before.value("html").isEmpty());

        QCOMPARE(insert(u"over the picture"_qs, application), Outcome::Pasted);
        QTRY_COMPARE(target.text(), u"over the picture"_qs);
        const QHash<QByteArray, QByteArray> after = ClipboardPeer::dump();
        QCOMPARE(after.value("image"), before.value("image"));
        QCOMPARE(after.value("html"), before.value("html"));
        QCOMPARE(after.value("text"), before.value("text"));
        if (owner == u"own-image") {
            QCOMPARE(after.value("image"), peer.value("image"));
        }
    }

    // A program that renders one format slowly (a large image) still answers: what it hands over
    // comes back after the paste; a format that takes too long is left out, the rest kept. One
    // slow format used to fail the whole save, and the dictation took the user's clipboard.
    void slowFormatKeepsTheClipboard_data()
    {
        QTest::addColumn<int>("renderMs");
        QTest::addColumn<bool>("imageBack");
        QTest::newRow("an image rendered in 1.5 s comes back with the text") << 1500 << true;
        QTest::newRow("an image that takes longer than the read: the text comes back") << 8000 << false;
    }
    void slowFormatKeepsTheClipboard()
    {
        QFETCH(int, renderMs);
        QFETCH(bool, imageBack);
        TextTarget target(Kind::QtWidgets, u"Slow Format Target"_qs);
        const RunningApplication application = showPasteTarget(target);
        ClipboardPeer owner({ u"own-slow-image"_qs, QString::number(renderMs) });
        QVERIFY(owner.waitFor("ready"));

        QCOMPARE(insert(u"dictated words"_qs, application), Outcome::Pasted);
        QTRY_COMPARE(target.text(), u"dictated words"_qs);
        const QHash<QByteArray, QByteArray> after = ClipboardPeer::dump();
        QCOMPARE(after.value("text"), QByteArray("\"the user's caption\""));
        QCOMPARE(after.value("image"), imageBack ? owner.value("image") : QByteArray());
    }

    // Atoms are looked up from pool threads while the GUI thread adds new ones.
    void atomsFromManyThreads()
    {
        XcbConnection connection;
        QVERIFY(connection.isValid());
        const quint32 shared = connection.atom("CLIPBOARD");
        std::atomic<bool> adding { true };
        std::atomic<int> mismatches { 0 };
        std::vector<std::thread> readers;
        for (int r = 0; r < 3; ++r) {
            readers.emplace_back([&] {
                while (adding) {
                    if (connection.atom("CLIPBOARD") != shared) {
                        ++mismatches;
                    }
                }
            });
        }
        std::vector<std::thread> writers;
        for (int w = 0; w < 2; ++w) {
            writers.emplace_back([&connection, &mismatches, w] {
                for (int i = 0; i < 1500; ++i) {
                    const QByteArray name = "_TAVLEN_TEST_ATOM_" + QByteArray::number(w) + '_' + QByteArray::number(i);
                    const quint32 value = connection.atom(name.constData());
                    if (value == 0 || connection.atom(name.constData()) != value) {
                        ++mismatches;
                    }
                }
            });
        }
        for (auto &writer : writers) {
            writer.join();
        }
        adding = false;
        for (auto &reader : readers) {
            reader.join();
        }
        QCOMPARE(mismatches.load(), 0);
    }

    // An owner that stopped answering costs a bounded read off the GUI thread: the event loop
    // keeps running. Its clipboard could not be put back after a paste, so nothing is pasted and
    // the dictation waits on the clipboard.
    void hungClipboardOwnerFreezesNothing()
    {
        TextTarget target(Kind::QtWidgets, u"Hung Owner Target"_qs);
        const RunningApplication application = showPasteTarget(target);
        ClipboardPeer owner({ u"own-text"_qs, u"the user's text"_qs });
        QVERIFY(owner.waitFor("ready"));
        owner.stop();

        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
        });
        sinceTick.start();
        ticker.start(20);
        QCOMPARE(insert(u"dictated words"_qs, application), Outcome::LeftOnClipboard);
        ticker.stop();
        // Qt's own clipboard would hold the event loop 5 s per conversion here.
        QVERIFY2(longestGap < 2000, qPrintable(QString::number(longestGap)));
        QTest::qWait(200);
        QVERIFY(target.texts().isEmpty());

        owner.resume();
        QCOMPARE(ClipboardPeer::dump().value("text"), QByteArray("\"dictated words\""));
    }

    // The paste keys are found in whichever layout has them, and the target reads them as those
    // keys: with a Cyrillic layout first, the first layout has no V. The user's layouts and the
    // active one are as they were afterwards.
    void pasteKeystrokeWithAnyKeyboardLayout_data()
    {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<int>("activeGroup");
        QTest::addColumn<LayoutTarget>("target");
        const QStringList ruUs { u"-layout"_qs, u"ru,us"_qs };
        const QStringList usRu { u"-layout"_qs, u"us,ru"_qs };
        QTest::newRow("ru,us: no V in the first layout, Qt field") << ruUs << 0 << LayoutTarget::QtField;
        QTest::newRow("ru,us: no V in the first layout, GTK field") << ruUs << 0 << LayoutTarget::GtkField;
        QTest::newRow("ru,us: no V in the first layout, VTE terminal") << ruUs << 0 << LayoutTarget::VteTerminal;
        QTest::newRow("dvorak: V on another key, Qt field")
            << QStringList { u"-layout"_qs, u"us"_qs, u"-variant"_qs, u"dvorak"_qs } << 0 << LayoutTarget::QtField;
        QTest::newRow("us,ru with the Russian layout active, Qt field") << usRu << 1 << LayoutTarget::QtField;
        QTest::newRow("us,ru with the Russian layout active, VTE terminal") << usRu << 1 << LayoutTarget::VteTerminal;
    }
    void pasteKeystrokeWithAnyKeyboardLayout()
    {
        QFETCH(QStringList, layout);
        QFETCH(int, activeGroup);
        QFETCH(LayoutTarget, target);
        const auto restoreLayout = qScopeGuard([] {
            DesktopTest::run(u"setxkbmap"_qs, { u"-layout"_qs, u"us"_qs });
        });
        int code = -1;
        DesktopTest::run(u"setxkbmap"_qs, layout, 10000, &code);
        QCOMPARE(code, 0);
        QCOMPARE(keyboardGroup(activeGroup), activeGroup);
        const QString query = DesktopTest::run(u"setxkbmap"_qs, { u"-query"_qs });
        QVERIFY(QCoro::waitFor(m_desktop.clipboard.setText(u"previous clipboard"_qs)));

        const QString words = u"pasted words"_qs;
        if (target == LayoutTarget::VteTerminal) {
            TerminalTarget terminal(TerminalTarget::Kind::LXTerminal, u"Layout Terminal"_qs);
            const quint64 window = terminal.waitUntilRecording();
            QVERIFY(window != 0);
            const std::optional<RunningApplication> application = m_desktop.frontmost.applicationOfWindow(window);
            QVERIFY(application);
            QVERIFY(m_desktop.frontmost.activate(*application));
            QTRY_VERIFY(m_desktop.frontmost.isActive(*application));
            QCOMPARE(insert(words, *application), Outcome::Pasted);
            QTRY_COMPARE(terminal.received(), QByteArray("\x1b[200~" + words.toUtf8() + "\x1b[201~"));
        } else {
            // GTK reports the keys as it read them: V, not the Cyrillic letter on that key.
            TextTarget field(target == LayoutTarget::QtField ? Kind::QtQuick : Kind::GtkEntry, u"Layout Target"_qs, 0,
                target == LayoutTarget::GtkField ? QStringList { u"--keys"_qs } : QStringList());
            // A GTK field would be written directly; as a browser's identity it is pasted into.
            const RunningApplication application
                = target == LayoutTarget::QtField ? showTarget(field) : showPasteTarget(field);
            QCOMPARE(insert(words, application), Outcome::Pasted);
            QTRY_COMPARE(field.text(), words);
            if (target == LayoutTarget::GtkField) {
                QCOMPARE(field.keys(), QStringList { u"v"_qs });
            }
        }
        QCOMPARE(keyboardGroup(), activeGroup);
        QCOMPARE(DesktopTest::run(u"setxkbmap"_qs, { u"-query"_qs }), query);
        QCOMPARE(clipboardText(), std::optional(u"previous clipboard"_qs));
    }

    // A terminal takes the words with its own paste keys (xterm from the PRIMARY selection, as
    // Shift+Insert pastes there), as one bracketed paste and nothing else: no Ctrl+V byte. xterm is
    // not on the accessibility bus and still counts as a text field at the press. The clipboard
    // and the PRIMARY selection are the user's again afterwards.
    void terminalGetsTheWords_data()
    {
        QTest::addColumn<TerminalTarget::Kind>("kind");
        QTest::addColumn<bool>("knownByIdentity");
        QTest::newRow("xterm: Shift+Insert from the PRIMARY selection") << TerminalTarget::Kind::XTerm << true;
        QTest::newRow("lxterminal (VTE): Ctrl+Shift+V") << TerminalTarget::Kind::LXTerminal << true;
        QTest::newRow("VTE terminal of an unknown identity: known by its accessibility role")
            << TerminalTarget::Kind::LXTerminal << false;
        // Its request came from another X client than its window's, and was held as a clipboard
        // manager's until its read gave up.
        QTest::newRow("Alacritty: Ctrl+Shift+V, read over a connection of its own")
            << TerminalTarget::Kind::Alacritty << true;
    }
    void terminalGetsTheWords()
    {
        QFETCH(TerminalTarget::Kind, kind);
        QFETCH(bool, knownByIdentity);
        REQUIRE_COMPONENT(
            TerminalTarget::isInstalled(kind), u"the terminal (apt packages in scripts/packages/terminals.txt)"_qs);
        TerminalTarget terminal(kind, u"Terminal Target"_qs);
        const quint64 window = terminal.waitUntilRecording();
        QVERIFY(window != 0);
        std::optional<RunningApplication> application = m_desktop.frontmost.applicationOfWindow(window);
        QVERIFY(application);
        QVERIFY(m_desktop.frontmost.activate(*application));
        QTRY_VERIFY(m_desktop.frontmost.isActive(*application));
        if (knownByIdentity) {
            QVERIFY(QCoro::waitFor(m_desktop.manager->isTextInputFocused()));
        } else {
            application->bundleIdentifier = u"org.example.Console"_qs;
            application->localizedName = u"Console"_qs;
            QTRY_COMPARE_WITH_TIMEOUT(
                factsOf(application->processIdentifier).role, std::optional(u"terminal"_qs), 10000);
        }
        QVERIFY(QCoro::waitFor(m_desktop.clipboard.setText(u"kept clipboard"_qs)));
        QVERIFY(QCoro::waitFor(m_desktop.primarySelection.setText(u"kept selection"_qs)));

        const QString words = u"git commit -m 'dictated words' "_qs;
        QCOMPARE(insert(words, *application), Outcome::Pasted);
        QTRY_COMPARE(terminal.received(), QByteArray("\x1b[200~" + words.toUtf8() + "\x1b[201~"));
        QCOMPARE(clipboardText(), std::optional(u"kept clipboard"_qs));
        const std::optional<ClipboardContent> selection = QCoro::waitFor(m_desktop.primarySelection.read());
        QVERIFY(selection);
        QCOMPARE(selection->text(), std::optional(u"kept selection"_qs));
    }

    void trustOffThenOn()
    {
        setAccessibilityEnabled(false);
        m_desktop.manager->checkPermission();
        QTRY_VERIFY(!m_desktop.manager->isAuthorized());
        m_desktop.manager->startPermissionPolling();
        QTest::qWait(1100);
        QVERIFY(!m_desktop.manager->isAuthorized());
        setAccessibilityEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.manager->isAuthorized(), 3000);
        QVERIFY(!m_desktop.manager->isPermissionPolling());

        // Asking with the prompt enables the bus itself.
        setAccessibilityEnabled(false);
        m_desktop.manager->checkPermission();
        QTRY_VERIFY(!m_desktop.manager->isAuthorized());
        m_desktop.manager->requestPermission();
        QTRY_VERIFY(m_desktop.manager->isAuthorized());
        QVERIFY(!m_desktop.manager->isPermissionPolling());
    }

    void cleanupTestCase()
    {
        setAccessibilityEnabled(true);
    }

    // A target that hangs in the middle of a write holds only its own request: a focus check of
    // another application answers meanwhile, and shutting down does not wait for the hung one.
    void hungTargetHoldsOnlyItsOwnRequest()
    {
        TextTarget hung(Kind::GtkEntry, u"Hung Target"_qs);
        const RunningApplication hungApp = showTarget(hung);
        TextTarget other(Kind::GtkEntry, u"Responsive Target"_qs);
        const RunningApplication otherApp = showTarget(other);
        QVERIFY(!QTest::currentTestFailed());

        // Shared with the work, which may outlive this test's frame by a call's time-out.
        struct Hang {
            QSemaphore release;
            std::atomic<bool> writing = false;
            std::atomic<bool> finished = false;
        };
        auto hang = std::make_shared<Hang>();
        const pid_t hungPid = pid_t(hungApp.processIdentifier);
        // Whatever happens, the target and the work go on in the end.
        const auto resume = qScopeGuard([hang, hungPid] {
            hang->release.release();
            ::kill(hungPid, SIGCONT);
        });
        AtspiAccessibilityService service;
        QCoro::Task<bool> hungWrite = service.withFocusedElement(hungApp.processIdentifier,
            std::make_shared<FocusedElementRequest>(), [hang, hungPid](AccessibleElement *element) {
                hang->writing = true;
                // The target stops answering in the middle of the write.
                ::kill(hungPid, SIGSTOP);
                if (element) {
                    element->setSelectedText(u"never"_qs);
                }
                hang->release.tryAcquire(1, 120000);
                hang->finished = true;
                return true;
            });
        QTRY_VERIFY_WITH_TIMEOUT(hang->writing, 20000);

        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto found = std::make_shared<std::atomic<bool>>(false);
        QCoro::Task<bool> check = service.withFocusedElement(otherApp.processIdentifier,
            std::make_shared<FocusedElementRequest>(), [answered, found](AccessibleElement *element) {
                *found = element && AccessibilityManager::isEditableTextElement(*element).value_or(false);
                *answered = true;
                return bool(*found);
            });
        QTRY_VERIFY2_WITH_TIMEOUT(*answered, "the focus check queued behind the hung write", 30000);
        QVERIFY(*found);
        QVERIFY(!hang->finished);

        service.shutDown();
        QVERIFY2(!hang->finished, "shutting down waited for the hung write");
        QVERIFY(QCoro::waitFor(std::move(check)));
        hang->release.release();
        ::kill(hungPid, SIGCONT);
        QVERIFY(QCoro::waitFor(std::move(hungWrite)));
        QVERIFY(hang->finished);
    }

    // The accessibility bus restarts (its launcher ended and came back) while the service lives:
    // the new bus hands out the old one's unique names again. Programs started before stay on the
    // old bus (GTK 3, GTK 4, Qt 6.4 and Chromium register once), so the press records for them and
    // the words are pasted; a program that got an old program's name on the new bus is found and
    // written into. Both were taken for the old bus's programs: the press refused, the new one
    // not found.
    void busRestartForgetsWhatTheOldBusTaught()
    {
        QStringList connections;
        const auto disconnect = qScopeGuard([&connections] {
            for (const QString &name : std::as_const(connections)) {
                QDBusConnection::disconnectFromBus(name);
            }
        });
        // A fresh bus first: the old program then has one of the first names a bus hands out.
        endAccessibilityBus();
        QVERIFY(!QTest::currentTestFailed());
        connections << u"tst-insertion-first-bus"_qs;
        const std::optional<QDBusConnection> firstBus = connectToAccessibilityBus(connections.last());
        QVERIFY(firstBus);
        TextTarget old(Kind::GtkEntry, u"Started Before The Restart"_qs);
        QVERIFY2(old.waitUntilShown() != 0, qPrintable(old.errors()));
        QTRY_VERIFY_WITH_TIMEOUT(accessibleApplications(*firstBus).contains(old.pid()), 10000);
        const QString oldName = accessibleApplications(*firstBus).value(old.pid());
        const RunningApplication oldApp = showTarget(old);
        QCOMPARE(insert(u"before "_qs, oldApp), Outcome::InsertedByAccessibility);
        QTRY_COMPARE(old.text(), u"before "_qs);

        endAccessibilityBus();
        QVERIFY(!QTest::currentTestFailed());
        connections << u"tst-insertion-second-bus"_qs;
        const std::optional<QDBusConnection> secondBus = connectToAccessibilityBus(connections.last());
        QVERIFY(secondBus);
        // New programs until one has the old program's name (the first one does, as a rule).
        std::vector<std::unique_ptr<TextTarget>> started;
        TextTarget *renamed = nullptr;
        while (!renamed && started.size() < 4) {
            started.push_back(std::make_unique<TextTarget>(
                Kind::GtkEntry, u"Started After The Restart %1"_qs.arg(started.size() + 1)));
            TextTarget &next = *started.back();
            QVERIFY2(next.waitUntilShown() != 0, qPrintable(next.errors()));
            QTRY_VERIFY_WITH_TIMEOUT(accessibleApplications(*secondBus).contains(next.pid()), 10000);
            if (accessibleApplications(*secondBus).value(next.pid()) == oldName) {
                renamed = &next;
            }
        }
        QVERIFY2(renamed, qPrintable(u"no new program got the name "_qs + oldName));
        QVERIFY(!accessibleApplications(*secondBus).contains(old.pid()));

        // The program from before: the press records, the words are pasted, nobody else gets them.
        const RunningApplication again = m_desktop.bringToFront(old);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY2(QCoro::waitFor(m_desktop.manager->isTextInputFocused()), "the press was refused");
        QCOMPARE(insert(u"after"_qs, again), Outcome::Pasted);
        QTRY_COMPARE(old.text(), u"before after"_qs);
        QVERIFY(renamed->texts().isEmpty());

        // The new program with the old name: found on the new bus and written into directly.
        const RunningApplication renamedApp = showTarget(*renamed);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(insert(u"new words"_qs, renamedApp), Outcome::InsertedByAccessibility);
        QTRY_COMPARE(renamed->text(), u"new words"_qs);
        QCOMPARE(old.text(), u"before after"_qs);
        // The old program's own connection went with its bus: only the new program's is known.
        QCOMPARE(AtspiConnection::peerEntryCount(), 1);
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestInsertion, QGuiApplication)
#include "tst_insertion.moc"
