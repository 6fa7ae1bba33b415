// The Help menu: each item sends its button event before it acts, through the C++ commands
// and through the QML menu the main window drops in.
#include "core/analyticsmanager.h"
#include "core/helpmenucommands.h"
#include "core/softwareupdater.h"
#include "fakes/fakeanalyticsclient.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QTest>

// Links the statically built Tavlen.Core QML module, so qmlMenu can resolve "import Tavlen.Core".
Q_IMPORT_QML_PLUGIN(Tavlen_CorePlugin)

using Item = HelpMenuCommands::Item;

// Receives https links opened through QDesktopServices, so the tests can record them without
// launching a browser.
class Browser : public QObject
{
    Q_OBJECT
public:
    std::function<void(const QUrl &)> onOpen;
public Q_SLOTS:
    // Declared as a slot because setUrlHandler calls it by the name "open".
    void open(const QUrl &url)
    {
        onOpen(url);
    }
};

class TestHelpMenuCommands : public QObject
{
    Q_OBJECT

    FakeAnalyticsClient m_client;
    // Declared after m_client, so the client already exists when the manager takes its address.
    AnalyticsManager m_analytics { &m_client };
    Browser m_browser;
    // What happened, in order: "event:<button name>", "open:<url>", "check", "about".
    QStringList m_log;
    std::unique_ptr<HelpMenuCommands> m_commands;

    // Keeps every event across logEvents calls, since logEvents clears the client each time.
    QList<FakeAnalyticsClient::Event> m_sent;

    void logEvents()
    {
        m_sent += m_client.events();
        for (const auto &event : m_client.events()) {
            m_log << u"event:"_qs + event.properties.value(u"button_name"_qs).toString();
        }
        m_client.clear();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_browser.onOpen = [this](const QUrl &url) {
            logEvents();
            m_log << u"open:"_qs + url.toString();
        };
        // Sends every https link to m_browser.open for the whole run; cleanupTestCase removes the
        // handler.
        QDesktopServices::setUrlHandler(u"https"_qs, &m_browser, "open");
        // Arguments are the analytics manager, the update-check callback and the info map from
        // which versionLine reads CFBundleShortVersionString.
        m_commands = std::make_unique<HelpMenuCommands>(
            &m_analytics,
            [this] {
                logEvents();
                m_log << u"check"_qs;
            },
            QVariantMap { { u"CFBundleShortVersionString"_qs, u"1.4.2"_qs } });
        // Made the shared instance for the whole run and cleared in cleanupTestCase.
        HelpMenuCommands::setShared(m_commands.get());
        connect(m_commands.get(), &HelpMenuCommands::aboutPanelRequested, this, [this] {
            logEvents();
            m_log << u"about"_qs;
        });
    }
    void cleanupTestCase()
    {
        HelpMenuCommands::setShared(nullptr);
        QDesktopServices::unsetUrlHandler(u"https"_qs);
    }
    void init()
    {
        m_log.clear();
        m_sent.clear();
        m_client.clear();
    }

    void items_data()
    {
        QTest::addColumn<Item>("item");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("log");
        // The expected log for each item is always two entries: its button event, then its action.
        const auto row = [](Item item, const QString &title, const QString &event, const QString &action) {
            QTest::newRow(qPrintable(title)) << item << title << QStringList { u"event:"_qs + event, action };
        };
        row(Item::CheckForUpdates, u"Check for Updates..."_qs, u"Help Menu Check for Updates"_qs, u"check"_qs);
        row(Item::SendFeedback, u"Send Feedback..."_qs, u"Help Menu Send Feedback"_qs,
            u"open:https://feedback.tavlen.app/feedback"_qs);
        row(Item::ReportBug, u"Report a Bug..."_qs, u"Help Menu Report a Bug"_qs,
            u"open:https://feedback.tavlen.app/bugs"_qs);
        row(Item::RequestFeature, u"Request a Feature..."_qs, u"Help Menu Request a Feature"_qs,
            u"open:https://feedback.tavlen.app/feature-request"_qs);
        row(Item::JoinDiscord, u"Join Discord Community"_qs, u"Help Menu Join Discord Community"_qs,
            u"open:https://discord.gg/tavlen"_qs);
        row(Item::PrivacyPolicy, u"Privacy Policy"_qs, u"Help Menu Privacy Policy"_qs,
            u"open:https://tavlen.app/privacy"_qs);
        row(Item::TermsOfService, u"Terms of Service"_qs, u"Help Menu Terms of Service"_qs,
            u"open:https://tavlen.app/terms"_qs);
        row(Item::AboutTavlen, u"About Tavlen"_qs, u"Help Menu About Tavlen"_qs, u"about"_qs);
    }
    void items()
    {
        QFETCH(Item, item);
        QFETCH(QString, title);
        QFETCH(QStringList, log);
        QCOMPARE(HelpMenuCommands::title(item), title);
        // The final logEvents catches an event that was sent without a following action callback;
        // the client must then be empty.
        m_commands->choose(item);
        logEvents();
        QCOMPARE(m_log, log);
        QCOMPARE(m_client.events().size(), 0);
    }

    void eventCarriesOnlyTheButtonName()
    {
        m_commands->choose(Item::PrivacyPolicy);
        logEvents();
        const auto events = m_sent;
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().type, u"Button Clicked"_qs);
        QCOMPARE(events.first().properties,
            (QVariantMap { { u"client"_qs, u"mac_app"_qs }, { u"button_name"_qs, u"Help Menu Privacy Policy"_qs } }));
    }

    void versionLine_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("line");
        QTest::newRow("version text") << QVariantMap { { u"CFBundleShortVersionString"_qs, u"1.4.2"_qs } }
                                      << "Version 1.4.2";
        QTest::newRow("no version") << QVariantMap {} << "Version Unknown";
        // A value that is not text gives the same line as a missing key.
        QTest::newRow("version that is no text")
            << QVariantMap { { u"CFBundleShortVersionString"_qs, 3 } } << "Version Unknown";
    }
    void versionLine()
    {
        QFETCH(QVariantMap, info);
        QFETCH(QString, line);
        // Built with null analytics and no update callback, since versionLine uses only the info
        // map.
        QCOMPARE(HelpMenuCommands(nullptr, {}, info).versionLine(), line);
    }

    void linkThatIsNoUrlDoesNothing()
    {
        QVERIFY(!HelpMenuCommands::openLink(u"not a url"_qs));
        // A space in the host and a bad percent escape are both refused, so m_browser records
        // nothing.
        QVERIFY(!HelpMenuCommands::openLink(u"https://exa mple.com/%zz"_qs));
        QVERIFY(m_log.isEmpty());
    }

    // The QML menu: item order and titles, each item wired to its command, the version line disabled.
    void qmlMenu()
    {
        SoftwareUpdater updater(u"1.4.2"_qs);
        SoftwareUpdater::setShared(&updater);
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/qt/qml"_qs);
        QQmlComponent component(&engine);
        // The menu is created from inline QML with an empty URL, so only the imported module
        // supplies HelpMenu.
        component.setData("import QtQuick\nimport Tavlen.Core\nHelpMenu {}\n", QUrl());
        std::unique_ptr<QObject> menu(component.create());
        QVERIFY2(menu, qPrintable(component.errorString()));

        QStringList texts;
        QList<QObject *> items;
        // Reads items by index through itemAt; separators have empty text and are logged as "-".
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(menu.get(), "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
            QVERIFY(item);
            const QString text = item->property("text").toString();
            texts << (text.isEmpty() ? u"-"_qs : text);
            items << item;
        }
        QCOMPARE(texts,
            (QStringList { u"Check for Updates..."_qs, u"-"_qs, u"Send Feedback..."_qs, u"Report a Bug..."_qs,
                u"Request a Feature..."_qs, u"-"_qs, u"Join Discord Community"_qs, u"-"_qs, u"Privacy Policy"_qs,
                u"Terms of Service"_qs, u"-"_qs, u"About Tavlen"_qs, u"Version 1.4.2"_qs }));
        // The last entry is the version line, which must be disabled.
        QVERIFY(!items.last()->property("enabled").toBool());
        for (QObject *item : std::as_const(items)) {
            // Separators have no objectName and the version line has no action, so both are
            // skipped. Each remaining item logs two entries, for example "Send Feedback..." gives
            // "event:Help Menu Send Feedback" and then its open.
            if (item->objectName().isEmpty() || item->objectName() == u"versionLine") {
                continue;
            }
            m_log.clear();
            QVERIFY(QMetaObject::invokeMethod(item, "triggered"));
            logEvents();
            QCOMPARE(m_log.size(), 2);
            QCOMPARE(m_log.first(), u"event:Help Menu "_qs + item->property("text").toString().remove(u"..."_qs));
        }
        // Triggering the About item in the loop above must have shown this panel.
        QObject *about = qvariant_cast<QObject *>(menu->property("aboutPanel"));
        QVERIFY(about);
        QTRY_VERIFY(about->property("visible").toBool());
        QCOMPARE(about->property("title").toString(), u"About Tavlen"_qs);

        // Each check shows its result window again, also after the user closed the last one.
        QObject *dialog = qvariant_cast<QObject *>(menu->property("updateDialog"));
        QVERIFY(dialog);
        QVERIFY(!dialog->property("visible").toBool());
        // The check fails quickly here, so each round reaches Failed.
        updater.setFeedUrl(QUrl(u"http://127.0.0.1:9/appcast.xml"_qs)); // nothing listens there
        // A second round shows that closing the dialog does not stop the next check from opening
        // it again.
        for (int round = 0; round < 2; ++round) {
            updater.checkForUpdates();
            QVERIFY(dialog->property("visible").toBool());
            QTRY_COMPARE(updater.state(), SoftwareUpdater::State::Failed);
            QVERIFY(dialog->property("visible").toBool());
            QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
            // Closing the dialog returns the updater to Idle.
            QCOMPARE(updater.state(), SoftwareUpdater::State::Idle);
            QVERIFY(!dialog->property("visible").toBool());
        }
        // Cleared while the updater, a local, still exists.
        SoftwareUpdater::setShared(nullptr);
    }
};

QTEST_MAIN(TestHelpMenuCommands)
#include "tst_helpmenucommands.moc"
