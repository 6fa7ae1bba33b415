/*
 * Tests the navigation model: which page it picks for each sidebar selection, which sidebar rows
 * and help links it offers, and how opening a link is reported and then handed to the desktop. A
 * single https handler, set for the whole test case, sends every opened address to a recorder, so
 * no browser starts. Before each test, init empties the fake analytics client and the recorder.
 * The recorder also notes how many usage events existed when each address arrived. That count
 * shows whether the "Button Clicked" event was sent before the link was opened.
 */
#include "core/analyticsmanager.h"
#include "core/appstate.h"
#include "fakes/fakeanalyticsclient.h"
#include "navigationmodel.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QTest>

// Receives the links the model opens, noting how many usage events were sent by then.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // The recorder keeps the client pointer but does not own it; the test object declares the
    // client before the recorder, so the client is built first and destroyed last.
    explicit UrlRecorder(FakeAnalyticsClient *client) : m_client(client)
    { }
    QList<QUrl> urls;
    // Runs parallel to urls: entry i is the event count at the moment urls[i] arrived, so 1 means
    // one event had already been sent.
    QList<qsizetype> eventsWhenOpened;

public Q_SLOTS:
    // QDesktopServices finds this slot by the name "open" given in initTestCase, so it must stay a
    // slot taking a const QUrl reference.
    void open(const QUrl &url)
    {
        urls << url;
        eventsWhenOpened << m_client->events().size();
    }

private:
    FakeAnalyticsClient *m_client;
};

class TestNavigationModel : public QObject
{
    Q_OBJECT

    FakeAnalyticsClient m_client;
    // Both the analytics manager and the recorder are built from m_client, which is declared above
    // them and so exists by the time they are initialized.
    AnalyticsManager m_analytics { &m_client };
    UrlRecorder m_recorder { &m_client };

    // Keeps only "Button Clicked" events, in the order they were sent, and returns their
    // button_name values; other event types are skipped.
    QStringList buttonNames() const
    {
        QStringList names;
        for (const auto &event : m_client.events()) {
            if (event.type == u"Button Clicked"_qs) {
                names << event.properties.value(u"button_name"_qs).toString();
            }
        }
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Only https addresses are redirected, so every link these tests open must use that scheme
        // to reach the recorder.
        QDesktopServices::setUrlHandler(u"https"_qs, &m_recorder, "open");
    }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(u"https"_qs);
    }
    void init()
    {
        // Clearing here makes counts such as eventsWhenOpened {1} refer only to the current test.
        m_client.clear();
        m_recorder.urls.clear();
        m_recorder.eventsWhenOpened.clear();
    }

    void pageTable_data()
    {
        QTest::addColumn<QVariant>("selection");
        QTest::addColumn<QString>("page");
        // QVariant::fromValue(nullptr) holds a null pointer value, while QVariant() is invalid;
        // both must fall back to HomeView.
        QTest::newRow("no selection shows home") << QVariant::fromValue(nullptr) << "HomeView";
        QTest::newRow("undefined shows home") << QVariant() << "HomeView";
        QTest::newRow("home") << QVariant(int(NavDestination::home)) << "HomeView";
        QTest::newRow("settings") << QVariant(int(NavDestination::settings)) << "SettingsView";
        QTest::newRow("aiModels") << QVariant(int(NavDestination::aiModels)) << "AIModelsView";
        QTest::newRow("prompts") << QVariant(int(NavDestination::prompts)) << "PromptsPageView";
        QTest::newRow("dictionary") << QVariant(int(NavDestination::dictionary)) << "DictionaryView";
        // howToUse has its own page even though the sidebar lists no row for it.
        QTest::newRow("howToUse has a page but no row") << QVariant(int(NavDestination::howToUse)) << "HowToUseView";
        QTest::newRow("comparisonTest") << QVariant(int(NavDestination::comparisonTest)) << "ComparisonTestView";
        // An int that matches no destination falls back to HomeView instead of failing.
        QTest::newRow("a number naming no page shows home") << QVariant(42) << "HomeView";
    }
    void pageTable()
    {
        QFETCH(QVariant, selection);
        QFETCH(QString, page);
        NavigationModel model(&m_analytics);
        QCOMPARE(model.pageForSelection(selection), page);
    }

    void sidebarRowsInOrderWithoutHowToUse()
    {
        NavigationModel model(&m_analytics);
        QStringList titles;
        QStringList symbols;
        QList<int> destinations;
        // Each row is a QVariantMap with title, symbol and destination keys; destination is read
        // as an int so it can be compared with the enum values.
        for (const QVariant &row : model.navigationRows()) {
            const QVariantMap map = row.toMap();
            titles << map.value(u"title"_qs).toString();
            symbols << map.value(u"symbol"_qs).toString();
            destinations << map.value(u"destination"_qs).toInt();
        }
        QCOMPARE(titles,
            (QStringList {
                u"Home"_qs, u"Settings"_qs, u"AI & Models"_qs, u"Prompts"_qs, u"Dictionary"_qs, u"Game Play"_qs }));
        QCOMPARE(symbols,
            (QStringList { u"house"_qs, u"gear"_qs, u"cpu"_qs, u"wand.and.stars"_qs, u"text.book.closed"_qs,
                u"chart.bar.doc.horizontal"_qs }));
        QList<int> expected;
        // The expected order is allNavDestinations() with howToUse removed, so the sidebar rows
        // must follow that list's order.
        for (NavDestination destination : allNavDestinations()) {
            if (destination != NavDestination::howToUse) {
                expected << int(destination);
            }
        }
        QCOMPARE(destinations, expected);
    }

    void helpLinks()
    {
        NavigationModel model(&m_analytics);
        QStringList titles;
        QList<bool> dividers;
        for (const QVariant &link : model.helpLinks()) {
            const QVariantMap map = link.toMap();
            titles << map.value(u"title"_qs).toString();
            dividers << map.value(u"dividerBefore"_qs).toBool();
            // StrictMode parsing rejects malformed addresses, so every help link must carry a
            // well-formed url.
            QVERIFY(QUrl(map.value(u"url"_qs).toString(), QUrl::StrictMode).isValid());
        }
        QCOMPARE(titles,
            (QStringList { u"Send Feedback"_qs, u"Report Bug"_qs, u"Request Feature"_qs, u"Join Community"_qs }));
        // Only the fourth link, Join Community, has a divider before it.
        QCOMPARE(dividers, (QList<bool> { false, false, false, true }));
    }

    void linkReportsBeforeOpening()
    {
        NavigationModel model(&m_analytics);
        // The button name sent is "Sidebar " followed by the title passed in, and openLink returns
        // true when the address was opened.
        QVERIFY(model.openLink(u"Report Bug"_qs, NavigationModel::bugReportUrl));
        QCOMPARE(buttonNames(), QStringList { u"Sidebar Report Bug"_qs });
        QCOMPARE(m_recorder.urls, QList<QUrl> { QUrl(NavigationModel::bugReportUrl) });
        // {1} means the click event had already been recorded when the recorder received the
        // address, so reporting comes before opening.
        QCOMPARE(m_recorder.eventsWhenOpened, QList<qsizetype> { 1 });
    }

    void badAddressReportsAndOpensNothing_data()
    {
        QTest::addColumn<QString>("url");
        // Every case here still sends the click event, but openLink returns false and nothing
        // reaches the recorder.
        QTest::newRow("empty") << QString();
        QTest::newRow("space in host") << u"https://feed back.example/x"_qs;
        QTest::newRow("no scheme") << u"feedback"_qs;
    }
    void badAddressReportsAndOpensNothing()
    {
        QFETCH(QString, url);
        NavigationModel model(&m_analytics);
        QVERIFY(!model.openLink(u"Send Feedback"_qs, url));
        QCOMPARE(buttonNames(), QStringList { u"Sidebar Send Feedback"_qs });
        QVERIFY(m_recorder.urls.isEmpty());
    }

    void helpToggleReportsEachPress()
    {
        NavigationModel model(&m_analytics);
        model.reportHelpToggle();
        model.reportHelpToggle();
        // Presses are not merged: two calls give two identical events.
        QCOMPARE(buttonNames(), (QStringList { u"Sidebar Help Toggle"_qs, u"Sidebar Help Toggle"_qs }));
    }

    void noAnalyticsIsNoCrash()
    {
        // With no analytics manager, reporting is simply skipped; the link still opens and
        // openLink returns true.
        NavigationModel model(nullptr);
        model.reportHelpToggle();
        QVERIFY(model.openLink(u"Join Community"_qs, NavigationModel::communityUrl));
    }
};

QTEST_MAIN(TestNavigationModel)
#include "tst_navigationmodel.moc"
