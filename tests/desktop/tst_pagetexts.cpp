// Every text drawn on a page of the main window is read out over AT-SPI. Each page is shown at
// its size in the 900 by 640 window, its drawn texts are collected from the scene, and the AT-SPI
// bus is asked, by the helper the desktop tests share, what a screen reader finds there.
#include "desktoptest.h"
#include "qmltestservices.h"
#include "qmlviewmodules.h"
#include "testpaths.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <memory>

class TestPageTexts : public QObject
{
    Q_OBJECT

    std::unique_ptr<QmlTestServices> m_services;

    // Texts drawn under `item`: visible text items holding a word (the symbols' glyphs are none).
    static void drawnTexts(QQuickItem *item, QStringList &texts)
    {
        if (!item->isVisible() || item->opacity() <= 0.0 || item->property("resolvedName").isValid()) {
            return;
        }
        if (item->inherits("QQuickText")) {
            static const QRegularExpression word(u"\\p{L}{2}"_qs);
            const QString text = item->property("text").toString().simplified();
            if (text.contains(word)) {
                texts << text;
            }
        }
        for (QQuickItem *child : item->childItems()) {
            drawnTexts(child, texts);
        }
    }

    // The names a screen reader finds in this process, asked while this event loop runs: Qt
    // answers the bus from the GUI thread.
    static QStringList busNames()
    {
        QStringList names;
        for (const QString &line :
            DesktopTest::accessibleNames(QCoreApplication::applicationPid(), 60000).split(u'\n')) {
            names << line.section(u'\t', 1).simplified();
        }
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_services = std::make_unique<QmlTestServices>();
    }
    void cleanupTestCase()
    {
        m_services.reset();
    }

    void everyDrawnTextIsOnTheBus_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("Home") << u"Stats/HomeView"_qs;
        QTest::newRow("Settings") << u"Pages/SettingsView"_qs;
        QTest::newRow("Prompts") << u"Pages/PromptsPageView"_qs;
        QTest::newRow("Dictionary") << u"Pages/DictionaryView"_qs;
        QTest::newRow("How to Use") << u"Onboarding/HowToUseView"_qs;
        QTest::newRow("Game Play") << u"Pages/ComparisonTestView"_qs;
    }
    void everyDrawnTextIsOnTheBus()
    {
        QFETCH(QString, page);
        QQuickView view;
        view.engine()->addImportPath(u"qrc:/qt/qml"_qs);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        // The page's part of the 900 by 640 main window, beside the sidebar.
        view.resize(659, 640);
        view.setTitle(u"Page texts"_qs);
        view.setSource(QUrl(u"qrc:/qt/qml/Tavlen/"_qs + page + u".qml"_qs));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(&view));
        QTest::qWait(500); // entrance animations end

        QStringList drawn;
        drawnTexts(view.contentItem(), drawn);
        QVERIFY(drawn.size() > 3);
        QStringList names;
        QVERIFY(DesktopTest::waitFor(
            [&] {
                names = busNames();
                return names.size() > 3;
            },
            20000));
        QStringList missing;
        for (const QString &text : std::as_const(drawn)) {
            const bool read = std::any_of(names.cbegin(), names.cend(), [&](const QString &name) {
                return name.contains(text);
            });
            if (!read) {
                missing << text;
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(u"drawn but not on the bus: "_qs + missing.join(u" | "_qs)));
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestPageTexts, QGuiApplication)
#include "tst_pagetexts.moc"
