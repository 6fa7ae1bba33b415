// The AT-SPI element against a text field served on the accessibility bus by this test, whose
// calls can go unanswered one by one: a call that got no answer is not an attribute the field
// lacks, and no write acts on what such a call would have said.
#include "desktoptest.h"
#include "platform/linux/atspiaccessibleelement.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QMutex>
#include <QSet>
#include <QTest>
#include <atspi/atspi-constants.h>
#include <future>

// Serves an editable text field on the accessibility bus from a D-Bus virtual object and checks
// what an AtspiAccessibleElement reads from it and writes to it. Each test stores a State in the
// fixture, builds a fresh element aimed at the fixture's connection and path, and runs the
// element's blocking call on a worker thread while the main thread's event loop lets the fixture
// reply. Any call named in the State's unanswered set is swallowed with no reply, so the element
// sees a call that never returns rather than a refusal. Every call received is logged, so a test
// can prove that a write was never sent. The metatype declaration and the toString specialisation
// let AttributeRead<TextRange> be a data column and print readably when a comparison fails.
Q_DECLARE_METATYPE(AttributeRead<TextRange>)

namespace QTest
{
// Prints the three outcomes apart: "no answer" when the read was not answered, "none" when it was
// answered with no value, and otherwise "location+length", so TextRange {6, 5} prints "6+5". The
// strings are made with qstrdup because QTest frees them with delete[].
template<> char *toString(const AttributeRead<TextRange> &read)
{
    if (!read.answered) {
        return qstrdup("no answer");
    }
    if (!read.value) {
        return qstrdup("none");
    }
    return qstrdup(QByteArray::number(read.value->location) + '+' + QByteArray::number(read.value->length));
}
}

namespace
{
// The path at which the fixture is registered in initTestCase; element() points at the same path.
const QString fieldPath = u"/org/a11y/atspi/accessible/field"_qs;

// One text field with a selection (or a caret), as a toolkit serves it; the calls named in
// `unanswered` get no reply, as from an application that is busy.
class FixtureField : public QDBusVirtualObject
{
public:
    // The whole field as the fixture sees it, copied in and out under the mutex so that the test
    // thread and the message handler never see half a change.
    struct State {
        QString text;
        int selectionStart = 0;
        int selectionEnd = 0; // == start: no selection, the caret there
        int caret = 0; // -1: a field without a caret
        bool hasText = true;
        QSet<QString> unanswered; // method names; properties as "Get CaretOffset"
        // Counts AddSelection calls that were answered, so a test can tell a selection added
        // beside another from one that was set.
        int addedSelections = 0;
        // Every call received, in order, including those left unanswered; property reads appear as
        // "Get <property>", like the entries in unanswered.
        QStringList calls;
    };

    // Returns a copy taken under the lock, so the test reads a consistent snapshot even while the
    // handler may be changing the state.
    State state() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_state;
    }
    void setState(const State &state)
    {
        const QMutexLocker locker(&m_mutex);
        m_state = state;
    }
    // Clears only the unanswered set; text, selection and the call log stay, so a later read sees
    // the same field.
    void answerAll()
    {
        const QMutexLocker locker(&m_mutex);
        m_state.unanswered.clear();
    }

    // Returns no introspection data; the element calls the methods by name and needs none.
    QString introspect(const QString &) const override
    {
        return {};
    }
    // Returning true with no reply sent consumes an unanswered call, so the caller waits until its
    // own timeout. An unknown member gets an error reply instead, which keeps "refused" apart from
    // "no answer". Replies go out on the connection that delivered the message.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QMutexLocker locker(&m_mutex);
        State &s = m_state;
        const QVariantList in = message.arguments();
        QString call = message.member();
        // A property read is Get(interface, name); the name is appended so "Get CaretOffset" can
        // be matched and left unanswered on its own.
        if (call == u"Get" && in.size() == 2) {
            call += u' ' + in.at(1).toString();
        }
        // Logged before the unanswered check, so a call that got no reply still shows up as
        // attempted.
        s.calls << call;
        if (s.unanswered.contains(call)) {
            return true;
        }
        const bool selected = s.selectionEnd != s.selectionStart;
        QVariantList out;
        if (call == u"GetInterfaces") {
            QStringList interfaces { u"org.a11y.atspi.Accessible"_qs };
            if (s.hasText) {
                interfaces << u"org.a11y.atspi.Text"_qs << u"org.a11y.atspi.EditableText"_qs;
            }
            out << interfaces;
        } else if (call == u"GetState") {
            // The state set goes out as two 32-bit words, low half first: editable, focused and
            // single-line, which is how an editable one-line field with the focus reports itself.
            const quint64 bits = (quint64(1) << ATSPI_STATE_EDITABLE) | (quint64(1) << ATSPI_STATE_FOCUSED)
                | (quint64(1) << ATSPI_STATE_SINGLE_LINE);
            out << QVariant::fromValue(QList<uint> { uint(bits), uint(bits >> 32) });
        } else if (call == u"Get CharacterCount") {
            // Property values are wrapped in QDBusVariant because Get returns a variant.
            out << QVariant::fromValue(QDBusVariant(int(s.text.size())));
        } else if (call == u"Get CaretOffset") {
            out << QVariant::fromValue(QDBusVariant(s.caret));
        } else if (call == u"GetText") {
            // GetText takes (start, end) and returns end - start characters; (6, 11) on "hello
            // world" gives "world".
            const int start = in.value(0).toInt();
            out << s.text.mid(start, in.value(1).toInt() - start);
        } else if (call == u"GetNSelections") {
            // A collapsed selection (start == end) counts as zero selections, so the element has
            // to fall back to the caret.
            out << int(selected ? 1 : 0);
        } else if (call == u"GetSelection") {
            out << s.selectionStart << s.selectionEnd;
        } else if (call == u"SetCaretOffset") {
            // Moving the caret also collapses the selection onto it, as a toolkit does.
            s.caret = s.selectionStart = s.selectionEnd = in.value(0).toInt();
            out << true;
        } else if (call == u"SetSelection") {
            // SetSelection arguments are (index, start, end); the index is not used, since the
            // field has at most one selection.
            s.selectionStart = in.value(1).toInt();
            s.selectionEnd = in.value(2).toInt();
            out << true;
        } else if (call == u"AddSelection") {
            // AddSelection takes (start, end), with no index, and replaces the one stored
            // selection.
            ++s.addedSelections;
            s.selectionStart = in.value(0).toInt();
            s.selectionEnd = in.value(1).toInt();
            out << true;
        } else if (call == u"DeleteText") {
            // DeleteText(start, end) removes end - start characters and puts the caret at start;
            // (6, 11) leaves "hello " with the caret at 6.
            const int start = in.value(0).toInt();
            s.text.remove(start, in.value(1).toInt() - start);
            s.caret = s.selectionStart = s.selectionEnd = start;
            out << true;
        } else if (call == u"InsertText") {
            const int at = in.value(0).toInt();
            const QString inserted = in.value(1).toString();
            s.text.insert(at, inserted);
            // The caret lands after the inserted text: "there" inserted at 6 leaves it at 11.
            s.caret = s.selectionStart = s.selectionEnd = at + int(inserted.size());
            out << true;
        } else if (call == u"SetTextContents") {
            // Replaces the text without moving the caret or the selection.
            s.text = in.value(0).toString();
            out << true;
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, call));
            return true;
        }
        connection.send(message.createReply(out));
        return true;
    }

private:
    // Mutable so that the const state() can still lock it.
    mutable QMutex m_mutex;
    State m_state;
};
}

// Each test stores its own State before building an element, so the rows do not depend on one
// another.
class TestAtspiAccessibleElement : public QObject
{
    Q_OBJECT

    FixtureField m_field;
    // Set in initTestCase: the fixture's own named connection to the accessibility bus, whose
    // unique name the element addresses.
    std::optional<QDBusConnection> m_server;
    // The element's side of the bus, separate from m_server, so requests really travel over the
    // bus.
    std::optional<AtspiConnection> m_client;

    // A fresh element per test, aimed at the server connection's unique name and the fixture path,
    // with offsets in UTF-16 code units like QString's.
    std::unique_ptr<AtspiAccessibleElement> element()
    {
        return std::make_unique<AtspiAccessibleElement>(*m_client,
            AtspiReference { m_server->baseService(), fieldPath }, AtspiAccessibleElement::OffsetUnit::Utf16);
    }
    // The element's calls block until the field answers or they time out; the field is served
    // meanwhile.
    template<typename Work> auto offThisThread(Work work)
    {
        // The work runs on its own thread, because its D-Bus calls block and the fixture can only
        // reply while this thread spins the event loop.
        auto done = std::async(std::launch::async, std::move(work));
        // QTRY_VERIFY returns from the enclosing function on failure, so it sits in a void lambda;
        // QTRY also processes events between checks, which lets the fixture answer. After a
        // timeout, done.get() still waits for the worker.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(done.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 20000);
        }();
        return done.get();
    }

private Q_SLOTS:
    // Asks the session bus for the accessibility bus address through org.a11y.Bus GetAddress,
    // connects to that bus under a connection name of its own, registers the fixture and opens the
    // element's connection.
    void initTestCase()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            u"org.a11y.Bus"_qs, u"/org/a11y/bus"_qs, u"org.a11y.Bus"_qs, u"GetAddress"_qs);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        m_server = QDBusConnection::connectToBus(reply.arguments().constFirst().toString(), u"fixture-field"_qs);
        QVERIFY(m_server->isConnected());
        QVERIFY(m_server->registerVirtualObject(fieldPath, &m_field));
        m_client = AtspiConnection::open(std::make_shared<std::atomic<bool>>(false));
        QVERIFY(m_client);
    }

    // "No answer" where any call of the read went unanswered; "none" only where the field said so.
    void selectionRead_data()
    {
        QTest::addColumn<bool>("hasText");
        QTest::addColumn<int>("selectionEnd"); // from 6; 6 = the caret at 6, no selection
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("unanswered");
        QTest::addColumn<AttributeRead<TextRange>>("read");
        using Read = AttributeRead<TextRange>;
        // Every row starts from "hello world" with the selection starting at 6; a selection end of
        // 11 selects "world", giving TextRange {6, 5}.
        QTest::newRow("everything answered: the selection")
            << true << 11 << 11 << QString() << Read { TextRange { 6, 5 } };
        QTest::newRow("everything answered: the caret") << true << 6 << 6 << QString() << Read { TextRange { 6, 0 } };
        // A caret of -1 is an answered read with no value; a missing answer instead gives answered
        // = false.
        QTest::newRow("a field without a caret: none") << true << 6 << -1 << QString() << Read {};
        QTest::newRow("no text interface: none") << false << 6 << 6 << QString() << Read {};
        QTest::newRow("interfaces unanswered: no answer, not a field without text")
            << true << 6 << 6 << u"GetInterfaces"_qs << Read { std::nullopt, false };
        QTest::newRow("selection count unanswered: no answer, not the caret")
            << true << 11 << 11 << u"GetNSelections"_qs << Read { std::nullopt, false };
        QTest::newRow("selection unanswered: no answer, not the caret")
            << true << 11 << 11 << u"GetSelection"_qs << Read { std::nullopt, false };
        QTest::newRow("caret unanswered: no answer, not a field without a caret")
            << true << 6 << 6 << u"Get CaretOffset"_qs << Read { std::nullopt, false };
        QTest::newRow("text unanswered: no answer") << true << 6 << 6 << u"GetText"_qs << Read { std::nullopt, false };
    }
    // Reads once with the row's call left unanswered, then again with every call answered, to show
    // the first outcome was not kept in a cache.
    void selectionRead()
    {
        QFETCH(bool, hasText);
        QFETCH(int, selectionEnd);
        QFETCH(int, caret);
        QFETCH(QString, unanswered);
        QFETCH(AttributeRead<TextRange>, read);
        FixtureField::State state;
        state.text = u"hello world"_qs;
        state.hasText = hasText;
        state.selectionStart = 6;
        state.selectionEnd = selectionEnd;
        state.caret = caret;
        if (!unanswered.isEmpty()) {
            state.unanswered << unanswered;
        }
        m_field.setState(state);
        const auto field = element();
        QCOMPARE(offThisThread([&field] {
            return field->readSelectedTextRange();
        }),
            read);
        // Once the field answers again, so does the read: nothing unanswered was kept as absent.
        m_field.answerAll();
        const AttributeRead<TextRange> again = offThisThread([&field] {
            return field->readSelectedTextRange();
        });
        QVERIFY(again.answered);
        // Rows with no text interface or no caret still answer, with no value, so only the others
        // have a range to compare; a caret row gives {6, 0}.
        if (hasText && caret >= 0) {
            QCOMPARE(again.value, std::optional(TextRange { 6, selectionEnd - 6 }));
        }
    }

    // A replace whose selection did not come writes nothing: at the caret alone the words would
    // land beside the selection they were to replace.
    void replaceWithoutTheSelectionWritesNothing_data()
    {
        QTest::addColumn<QString>("unanswered");
        QTest::newRow("selection count unanswered") << u"GetNSelections"_qs;
        QTest::newRow("selection unanswered") << u"GetSelection"_qs;
    }
    // "world" (6..11) is selected and the caret is at 11. With the selection unknown, the
    // replacement must be refused, and the log proves InsertText was never sent.
    void replaceWithoutTheSelectionWritesNothing()
    {
        QFETCH(QString, unanswered);
        FixtureField::State state;
        state.text = u"hello world"_qs;
        state.selectionStart = 6;
        state.selectionEnd = state.caret = 11;
        state.unanswered << unanswered;
        m_field.setState(state);
        const auto field = element();
        QVERIFY(!offThisThread([&field] {
            return field->setSelectedText(u"there"_qs);
        }));
        QCOMPARE(m_field.state().text, u"hello world"_qs);
        QVERIFY(!m_field.state().calls.contains(u"InsertText"_qs));
    }

    // A selection set while unknown whether one exists is not added beside it.
    void selectionSetWithoutTheCountAddsNone()
    {
        // The field holds "hello" (0..5) selected and leaves the selection count unanswered.
        FixtureField::State state;
        state.text = u"hello world"_qs;
        state.selectionStart = 0;
        state.selectionEnd = state.caret = 5;
        state.unanswered << u"GetNSelections"_qs;
        m_field.setState(state);
        const auto field = element();
        QVERIFY(!offThisThread([&field] {
            return field->setSelectedTextRange(TextRange { 6, 5 });
        }));
        // No AddSelection and a start still at 0 show that neither an added selection nor a
        // replacing one reached the field.
        QCOMPARE(m_field.state().addedSelections, 0);
        QCOMPARE(m_field.state().selectionStart, 0);
    }

    // Unregisters the fixture and drops the named connection only if initTestCase got as far as
    // creating it.
    void cleanupTestCase()
    {
        if (m_server) {
            m_server->unregisterObject(fieldPath);
            QDBusConnection::disconnectFromBus(u"fixture-field"_qs);
        }
    }
};

// Builds the test's main around a QGuiApplication, whose event loop the QTRY waits spin to let the
// fixture answer.
TAVLEN_DESKTOP_TEST_MAIN(TestAtspiAccessibleElement, QGuiApplication)
#include "tst_atspiaccessibleelement.moc"
