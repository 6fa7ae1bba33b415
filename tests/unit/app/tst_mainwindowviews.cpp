// The main window's views over their models: the detail page for each selection, the sidebar's
// rows and help section under the pointer, and the root view's screen.
#include "account/authviewmodel.h"
#include "core/analyticsmanager.h"
#include "core/appstate.h"
#include "fakes/fakeanalyticsclient.h"
#include "fakes/fakeidentityservice.h"
#include "navigationmodel.h"
#include "onboarding/useronboardingmanager.h"
#include "rootviewmodel.h"
#include "stats/statsmanager.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <memory>

// Links the QML modules statically, so the views under qrc:/qt/qml/Tavlen resolve without
// installed plugins.
Q_IMPORT_QML_PLUGIN(Tavlen_CorePlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_AppPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_StatsPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_PagesPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_AccountPlugin)

class LinkSink : public QObject
{
    Q_OBJECT
public:
    // Registered as the https handler in initTestCase, so clicking a help link records its URL
    // instead of opening a browser.
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url)
    {
        urls << url;
    }
};

// One store, app state and set of models serve all tests through the shared instances set in
// initTestCase. init puts back the home selection and clears the recorded events and links.
class TestMainWindowViews : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<AppState> m_state;
    FakeAnalyticsClient m_client;
    // Members are built in declaration order: the client, then the analytics manager over it, then
    // the navigation model over that.
    AnalyticsManager m_analytics { &m_client };
    NavigationModel m_navigation { &m_analytics };
    LinkSink m_links;
    // The home page reads these.
    std::unique_ptr<StatsManager> m_stats;
    std::unique_ptr<UserOnboardingManager> m_onboarding;
    // The sidebar's account panel reads the account view model.
    FakeIdentityService m_identity;
    // No Google client is given; the sidebar's account panel only reads this model.
    AuthViewModel m_auth { &m_identity, nullptr, &m_analytics, {}, {} };

    // Returns null when the QML fails to load (its errors are printed) or the window is never
    // exposed, and the callers' QVERIFY then fails. The fixed 900×640 size gives each test the
    // same layout.
    std::unique_ptr<QQuickView> load(const QString &view, const QVariantMap &properties = {})
    {
        auto window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(u"qrc:/qt/qml"_qs);
        window->setInitialProperties(properties);
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(900, 640);
        window->setSource(QUrl(u"qrc:/qt/qml/Tavlen/App/"_qs + view + u".qml"_qs));
        if (window->status() != QQuickView::Ready) {
            qWarning() << window->errors();
            return nullptr;
        }
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            return nullptr;
        }
        return window;
    }

    // Walks the visual tree: items made by a Repeater are not QObject children of the view.
    static QList<QQuickItem *> items(QQuickItem *root)
    {
        QList<QQuickItem *> all { root };
        for (QQuickItem *child : root->childItems()) {
            all << items(child);
        }
        return all;
    }

    static QQuickItem *find(QQuickView *view, const QString &name)
    {
        // Depth-first, so the first match wins; the tests rely on object names being unique.
        for (QQuickItem *item : items(view->rootObject())) {
            if (item->objectName() == name) {
                return item;
            }
        }
        return nullptr;
    }

    static void click(QQuickView *view, QQuickItem *item)
    {
        QVERIFY(item);
        // Items a Repeater just made get their place at the window's next polish.
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(view));
        // Clicks the centre of the item in scene coordinates, which for a QQuickView are the
        // window's.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view, Qt::LeftButton, {}, centre.toPoint());
    }

    QStringList buttonNames() const
    {
        QStringList names;
        for (const auto &event : m_client.events()) {
            // Events without a button_name add an empty string, so tests clear the client after
            // load to drop the home page's visit.
            names << event.properties.value(u"button_name"_qs).toString();
        }
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The settings are an INI file in a temporary directory, shared by the app state, stats
        // and onboarding.
        m_store = std::make_unique<QSettings>(m_dir.filePath(u"views.conf"_qs), QSettings::IniFormat);
        m_state = std::make_unique<AppState>(m_store.get());
        AppState::setShared(m_state.get());
        AnalyticsManager::setShared(&m_analytics);
        NavigationModel::setShared(&m_navigation);
        m_stats = std::make_unique<StatsManager>(m_store.get());
        StatsManager::setShared(m_stats.get());
        m_onboarding = std::make_unique<UserOnboardingManager>(m_store.get(), nullptr);
        UserOnboardingManager::setShared(m_onboarding.get());
        AuthViewModel::setShared(&m_auth);
        // Routes https links to m_links.open instead of the system browser.
        QDesktopServices::setUrlHandler(u"https"_qs, &m_links, "open");
    }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(u"https"_qs);
        UserOnboardingManager::setShared(nullptr);
        StatsManager::setShared(nullptr);
        NavigationModel::setShared(nullptr);
        AnalyticsManager::setShared(nullptr);
    }
    void init()
    {
        m_state->setSelection(NavDestination::home);
        m_client.clear();
        m_links.urls.clear();
    }

    void detailShowsTheSelectedPage_data()
    {
        QTest::addColumn<QVariant>("selection");
        QTest::addColumn<QString>("highlighted");
        // A null selection shows the home page but highlights no row. howToUse has a page but no
        // sidebar row.
        QTest::newRow("none: home page, no row") << QVariant::fromValue(nullptr) << QString();
        QTest::newRow("home") << QVariant(int(NavDestination::home)) << u"Home"_qs;
        QTest::newRow("settings") << QVariant(int(NavDestination::settings)) << u"Settings"_qs;
        QTest::newRow("aiModels") << QVariant(int(NavDestination::aiModels)) << u"AI & Models"_qs;
        QTest::newRow("prompts") << QVariant(int(NavDestination::prompts)) << u"Prompts"_qs;
        QTest::newRow("dictionary") << QVariant(int(NavDestination::dictionary)) << u"Dictionary"_qs;
        QTest::newRow("howToUse: its page, no row") << QVariant(int(NavDestination::howToUse)) << QString();
        QTest::newRow("comparisonTest") << QVariant(int(NavDestination::comparisonTest)) << u"Game Play"_qs;
    }
    void detailShowsTheSelectedPage()
    {
        QFETCH(QVariant, selection);
        QFETCH(QString, highlighted);
        auto view = load(u"ContentView"_qs);
        QVERIFY(view);
        // Set after loading, so the view must react to a change rather than read an initial value.
        m_state->setSelectionValue(selection);

        auto *detail = find(view.get(), u"detail"_qs);
        QVERIFY(detail);
        auto *page = detail->property("item").value<QQuickItem *>();
        QVERIFY2(page, "the page table has no view for this page");
        // The loaded page's objectName must be the name NavigationModel::pageFor gives for the
        // selection; a null selection maps to the home page.
        QCOMPARE(page->objectName(),
            NavigationModel::pageFor(AppState::selectionFromValue(selection).value_or(std::nullopt)));

        QStringList selectedRows;
        for (QQuickItem *item : items(view->rootObject())) {
            if (item->objectName().startsWith(u"sidebarRow:"_qs) && item->property("selected").toBool()) {
                // mid(11) drops the 11 characters of "sidebarRow:", e.g. "sidebarRow:Home" becomes
                // "Home".
                selectedRows << item->objectName().mid(11);
            }
        }
        QCOMPARE(selectedRows, highlighted.isEmpty() ? QStringList() : QStringList { highlighted });
    }

    void clickingARowSelectsItsPage()
    {
        auto view = load(u"ContentView"_qs);
        QVERIFY(view);
        m_client.clear(); // the home page's visit
        click(view.get(), find(view.get(), u"sidebarRow:Dictionary"_qs));
        QCOMPARE(m_state->selection(), std::optional(NavDestination::dictionary));
        QCOMPARE(
            find(view.get(), u"detail"_qs)->property("item").value<QQuickItem *>()->objectName(), u"DictionaryView"_qs);
        // Selecting a page from the sidebar records no analytics event of its own.
        QVERIFY(m_client.events().isEmpty());
    }

    void helpSectionTogglesAndOpensLinks()
    {
        auto view = load(u"ContentView"_qs);
        QVERIFY(view);
        m_client.clear(); // the home page's visit
        // Help links exist only while the section is open.
        QVERIFY(!find(view.get(), u"helpLink:Report Bug"_qs));

        click(view.get(), find(view.get(), u"helpToggle"_qs));
        QTRY_VERIFY(find(view.get(), u"helpLink:Report Bug"_qs));
        QVERIFY(find(view.get(), u"helpLink:Join Community"_qs));
        click(view.get(), find(view.get(), u"helpLink:Report Bug"_qs));
        QCOMPARE(m_links.urls, QList<QUrl> { QUrl(NavigationModel::bugReportUrl) });

        click(view.get(), find(view.get(), u"helpToggle"_qs));
        QTRY_VERIFY(!find(view.get(), u"helpLink:Report Bug"_qs));
        QCOMPARE(buttonNames(),
            (QStringList { u"Sidebar Help Toggle"_qs, u"Sidebar Report Bug"_qs, u"Sidebar Help Toggle"_qs }));
    }

    void downloadBarKeepsItsStrip()
    {
        auto view = load(u"ContentView"_qs, { { u"isDownloading"_qs, true }, { u"downloadProgress"_qs, 0.5 } });
        QVERIFY(view);
        auto *fill = find(view.get(), u"fill"_qs);
        QVERIFY(fill);
        auto *bar = fill->parentItem();
        // Progress 0.5 fills half the bar. When the download ends, the bar fades to no opacity but
        // keeps its 2-pixel strip.
        QTRY_COMPARE(fill->width(), bar->width() / 2);
        QCOMPARE(bar->opacity(), 1.0);
        view->rootObject()->setProperty("isDownloading", false);
        QTRY_COMPARE(bar->opacity(), 0.0);
        QCOMPARE(bar->height(), 2.0);
    }

    void rootViewShowsTheChosenScreen()
    {
        // Only the app state is set. Loading the view requests exactly one permission refresh.
        RootViewModel model;
        model.setAppState(m_state.get());
        QSignalSpy refresh(&model, &RootViewModel::permissionStatusRefreshRequested);
        auto view = load(u"RootView"_qs, { { u"model"_qs, QVariant::fromValue(&model) } });
        QVERIFY(view);
        QCOMPARE(refresh.count(), 1);
        auto *loader = find(view.get(), u"screenLoader"_qs);
        QVERIFY(loader);
        const auto shown = [loader] {
            return loader->property("item").value<QQuickItem *>()->objectName();
        };
        QCOMPARE(shown(), u"ContentView"_qs);

        model.setShouldShowSignIn(true);
        QCOMPARE(shown(), u"LoginView"_qs);

        // Once authorization is resolved with nothing granted, the permissions screen wins over
        // the sign-in screen.
        model.setHasInitializedAuthorizationStatus(true);
        model.setHasResolvedAuthorizationStatus(true);
        QCOMPARE(shown(), u"PermissionsView"_qs);

        model.setMicrophoneAuthorized(true);
        model.setSpeechAuthorized(true);
        model.setAccessibilityAuthorized(true);
        // With all three permissions granted, the still-requested sign-in screen returns. QTRY
        // because the switch may not be immediate.
        QTRY_COMPARE(shown(), u"LoginView"_qs);
        model.setShouldShowSignIn(false);
        QCOMPARE(shown(), u"ContentView"_qs);
    }
};

// QTEST_MAIN, as the views need a GUI application.
QTEST_MAIN(TestMainWindowViews)
#include "tst_mainwindowviews.moc"
