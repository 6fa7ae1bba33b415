// The overlay as overlapping dictation sessions share it, over the real overlay manager: every
// notice that says where a dictation's text went reaches the user, one at a time, and none
// covers a newer session's recording or processing.
#include "core/settingsmanager.h"
#include "dictation/overlay/overlaymanager.h"
#include "dictation/session/sessionoverlay.h"
#include "fakes/fakeloginitemservice.h"

#include <QGuiApplication>
#include <QQmlExtensionPlugin>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Links the dictation QML module that OverlayManager's panel needs.
Q_IMPORT_QML_PLUGIN(Tavlen_DictationPlugin)

class TestSessionOverlay : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // Steps: "listen N", "process N", "warn N TEXT" (session N did not start), "notify N TEXT",
    // "hide N", "ok" (the user dismisses the card); checks: "? TEXT" (the card shows it),
    // "? -" (no card), "? listening", "? processing".
    void notices_data()
    {
        // Each step is an operation followed by a session number and, for some operations, a
        // one-word text.
        QTest::addColumn<QStringList>("steps");
        // Every card the user saw, in order, once the remaining cards are dismissed.
        QTest::addColumn<QStringList>("seen");

        // The notice from session 1 is held back while session 2 records and processes, and it
        // appears once session 2 hides.
        QTest::newRow("an older session's notice waits for the newer session's end") << QStringList { u"process 1"_qs,
            u"listen 2"_qs, u"notify 1 A"_qs, u"? listening"_qs, u"process 2"_qs, u"? processing"_qs, u"hide 2"_qs,
            u"? A"_qs } << QStringList { u"A"_qs };
        QTest::newRow("newer session dropped at its focus check: the older notice still comes")
            << QStringList { u"process 1"_qs, u"warn 2 W"_qs, u"notify 1 A"_qs, u"? W"_qs, u"ok"_qs, u"? A"_qs }
            << QStringList { u"W"_qs, u"A"_qs };
        QTest::newRow("a newer session's warning keeps the waiting notice") << QStringList { u"process 1"_qs,
            u"listen 2"_qs, u"notify 1 A"_qs, u"warn 2 W"_qs, u"? W"_qs, u"ok"_qs, u"? A"_qs }
                                                                            << QStringList { u"W"_qs, u"A"_qs };
        QTest::newRow("a notice after the newer session has finished shows at once") << QStringList { u"process 1"_qs,
            u"listen 2"_qs, u"process 2"_qs, u"hide 2"_qs, u"notify 1 A"_qs, u"? A"_qs }
                                                                                     << QStringList { u"A"_qs };
        QTest::newRow("two notices, the older first: both, in turn") << QStringList { u"process 1"_qs, u"listen 2"_qs,
            u"notify 1 A"_qs, u"process 2"_qs, u"notify 2 B"_qs, u"? A"_qs, u"ok"_qs, u"? B"_qs }
                                                                     << QStringList { u"A"_qs, u"B"_qs };
        QTest::newRow("two notices, the newer first: both, in turn") << QStringList { u"process 1"_qs, u"listen 2"_qs,
            u"process 2"_qs, u"notify 2 B"_qs, u"notify 1 A"_qs, u"? B"_qs, u"ok"_qs, u"? A"_qs }
                                                                     << QStringList { u"B"_qs, u"A"_qs };
        QTest::newRow("two notices of one session: both, in turn") << QStringList { u"process 1"_qs, u"notify 1 A"_qs,
            u"notify 1 B"_qs, u"? A"_qs, u"ok"_qs, u"? B"_qs } << QStringList { u"A"_qs, u"B"_qs };
        // The seen list has A twice: once when first shown, and again when it returns after W is
        // dismissed.
        QTest::newRow("a start warning covers a notice only until dismissed") << QStringList {
            u"process 1"_qs, u"notify 1 A"_qs, u"? A"_qs, u"warn 2 W"_qs, u"? W"_qs, u"ok"_qs, u"? A"_qs
        } << QStringList { u"A"_qs, u"W"_qs, u"A"_qs };
        // A hide from an older session must not clear a newer session's listening.
        QTest::newRow("an older session's hide leaves the newer recording alone") << QStringList { u"process 1"_qs,
            u"listen 2"_qs, u"hide 1"_qs, u"? listening"_qs, u"process 2"_qs, u"hide 2"_qs, u"? -"_qs }
                                                                                  << QStringList {};
    }
    void notices()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, seen);
        // Settings live in the test's temporary directory. The session overlay wraps the real
        // overlay manager built below.
        QSettings store(m_dir.filePath(u"settings.ini"_qs), QSettings::IniFormat);
        FakeLoginItemService loginItems;
        SettingsManager settings(&store, &loginItems);
        OverlayManager overlay(&settings);
        // Connected first: it sees each card before the next one replaces it.
        QStringList shown;
        // Records the text each time a warning appears or changes; a change to no warning is not
        // recorded.
        connect(&overlay, &OverlayManager::warningMessageChanged, this, [&] {
            if (const auto message = overlay.warningMessage()) {
                shown << *message;
            }
        });
        SessionOverlay sessions(&overlay);

        for (const QString &step : steps) {
            // Texts are split on spaces, so each text must be a single word. Parts that are
            // missing read as empty strings.
            const QStringList parts = step.split(u' ');
            const QString op = parts.value(0);
            // For "ok" and "?" the second part is not a number, so this parses as 0 and is unused.
            const quint64 session = parts.value(1).toULongLong();
            if (op == u"listen") {
                sessions.showListening(session);
            } else if (op == u"process") {
                sessions.showProcessing(session);
            } else if (op == u"warn") {
                sessions.showWarning(session, parts.value(2));
            } else if (op == u"notify") {
                sessions.notify(session, parts.value(2));
            } else if (op == u"hide") {
                sessions.hide(session);
            } else if (op == u"ok") {
                // Dismissal goes straight to the overlay manager, as the card's OK button would.
                overlay.hideWarning();
            } else if (op == u"?") {
                const QString what = parts.value(1);
                // A listening or processing check also requires that no warning card covers it.
                if (what == u"listening" || what == u"processing") {
                    QVERIFY2(!overlay.warningMessage(), qPrintable(step));
                    QVERIFY2(what == u"listening" ? overlay.isListening() : overlay.isProcessing(), qPrintable(step));
                } else {
                    // "-" means no card is shown; any other text must be the card's exact message.
                    QCOMPARE(overlay.warningMessage(), what == u"-" ? std::nullopt : std::optional(what));
                }
            } else {
                QFAIL(qPrintable(step));
            }
        }
        // Dismisses up to ten remaining cards, so waiting notices appear and are recorded. The
        // bound ends the loop if a card never clears.
        for (int round = 0; round < 10 && overlay.warningMessage(); ++round) {
            overlay.hideWarning();
        }
        QVERIFY(!overlay.warningMessage());
        // Compares every card the user saw, in order, including cards shown again.
        QCOMPARE(shown, seen);
    }
};

QTEST_MAIN(TestSessionOverlay)
#include "tst_sessionoverlay.moc"
