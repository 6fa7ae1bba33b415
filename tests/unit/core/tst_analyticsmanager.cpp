/*
 * Checks the event and property map AnalyticsManager hands to its client for one call each of
 * track, trackButtonClick and trackSectionView. Each row gives the caller's properties and the
 * full map the fake client must record. Across the rows, "client" defaults to "mac_app" unless the
 * caller supplies one, caller keys such as engine_type and onboarding_step pass through, and
 * button_name or section_name always come from the method's first argument, overwriting any caller
 * value.
 */
#include "core/analyticsmanager.h"
#include "fakes/fakeanalyticsclient.h"

#include <QTest>

class TestAnalyticsManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void properties_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QVariantMap>("given");
        QTest::addColumn<QString>("eventType");
        QTest::addColumn<QVariantMap>("sent");
        QTest::newRow("track without properties sends only client")
            << "track" << QVariantMap {} << "Dictation Started" << QVariantMap { { u"client"_qs, u"mac_app"_qs } };
        QTest::newRow("track keeps caller properties")
            << "track" << QVariantMap { { u"engine_type"_qs, u"apple_dictation"_qs } } << "Dictation Started"
            << QVariantMap { { u"client"_qs, u"mac_app"_qs }, { u"engine_type"_qs, u"apple_dictation"_qs } };
        QTest::newRow("caller client wins in track")
            << "track" << QVariantMap { { u"client"_qs, u"other"_qs } } << "Dictation Started"
            << QVariantMap { { u"client"_qs, u"other"_qs } };
        // The caller's button_name "caller" is replaced by the name passed to trackButtonClick, so
        // the recorded value is "Sidebar Help Toggle".
        QTest::newRow("button name set last")
            << "button" << QVariantMap { { u"button_name"_qs, u"caller"_qs } } << "Button Clicked"
            << QVariantMap { { u"client"_qs, u"mac_app"_qs }, { u"button_name"_qs, u"Sidebar Help Toggle"_qs } };
        QTest::newRow("caller client wins in button")
            << "button" << QVariantMap { { u"client"_qs, u"other"_qs } } << "Button Clicked"
            << QVariantMap { { u"client"_qs, u"other"_qs }, { u"button_name"_qs, u"Sidebar Help Toggle"_qs } };
        // Here section_name "x" becomes "Home" from trackSectionView's argument, while
        // onboarding_step passes through unchanged.
        QTest::newRow("section name set last")
            << "section" << QVariantMap { { u"section_name"_qs, u"x"_qs }, { u"onboarding_step"_qs, u"home"_qs } }
            << "Section Viewed"
            << QVariantMap { { u"client"_qs, u"mac_app"_qs }, { u"section_name"_qs, u"Home"_qs },
                   { u"onboarding_step"_qs, u"home"_qs } };
        QTest::newRow("caller client wins in section")
            << "section" << QVariantMap { { u"client"_qs, u"other"_qs } } << "Section Viewed"
            << QVariantMap { { u"client"_qs, u"other"_qs }, { u"section_name"_qs, u"Home"_qs } };
    }
    void properties()
    {
        QFETCH(QString, operation);
        QFETCH(QVariantMap, given);
        QFETCH(QString, eventType);
        QFETCH(QVariantMap, sent);
        FakeAnalyticsClient client;
        AnalyticsManager analytics(&client);
        // Only "track" passes eventType into the call; for button and section rows the manager
        // picks the type itself, and eventType is just the expected value.
        if (operation == u"track") {
            analytics.track(eventType, given);
        } else if (operation == u"button") {
            analytics.trackButtonClick(u"Sidebar Help Toggle"_qs, given);
        } else {
            analytics.trackSectionView(u"Home"_qs, given);
        }
        const auto events = client.events();
        // Every call must produce exactly one event, and the whole property map is compared, so an
        // extra key fails the row.
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().type, eventType);
        QCOMPARE(events.first().properties, sent);
    }
};

QTEST_GUILESS_MAIN(TestAnalyticsManager)
#include "tst_analyticsmanager.moc"
