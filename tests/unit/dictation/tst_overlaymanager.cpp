/*
 * Drives the real OverlayManager against a SettingsManager backed by a fresh INI file for each
 * test, then reads its published fields and the QML panel it builds. Most tests feed a list of
 * named steps through run(), which turns each into a settings change or an overlay call, and
 * compare the result as one OverlayState taken by stateOf(). The other tests search the panel's
 * QML tree by objectName to check which card is loaded, its size and flags, and that its buttons
 * call back. Settings are read when a step runs, so step order decides the outcome.
 */
#include "core/settingsmanager.h"
#include "dictation/overlay/overlaymanager.h"
#include "fakes/fakeloginitemservice.h"

#include <QGuiApplication>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

// Links the statically built dictation QML module so the panel's QML types can be resolved.
Q_IMPORT_QML_PLUGIN(Tavlen_DictationPlugin)

using Model::RecordingMode;

// The overlay's published fields after a sequence of operations, as one comparable value.
struct OverlayState {
    // stateOf, the s lambda and the brace-built expectations all fill these fields by position, so
    // their order must stay the same everywhere.
    bool listening = false;
    bool processing = false;
    bool offline = false;
    bool manualStop = false;
    // nullopt means no warning. An empty string is still a warning.
    std::optional<QString> warning;
    bool acceptsMouse = false;
    bool visible = false;
    // The defaulted comparison compares every field, which QCOMPARE needs.
    bool operator==(const OverlayState &) const = default;
};
// Required because operations_data uses OverlayState as a column type.
Q_DECLARE_METATYPE(OverlayState)

namespace QTest
{
// QCOMPARE prints both sides with this on a mismatch. A warning is quoted, so an empty warning
// prints as "" and can be told apart from none.
template<> char *toString(const OverlayState &s)
{
    return qstrdup(QStringLiteral("listening=%1 processing=%2 offline=%3 manualStop=%4 warning=%5 mouse=%6 visible=%7")
                       .arg(s.listening)
                       .arg(s.processing)
                       .arg(s.offline)
                       .arg(s.manualStop)
                       .arg(s.warning ? u"\""_qs + *s.warning + u"\""_qs : u"none"_qs)
                       .arg(s.acceptsMouse)
                       .arg(s.visible)
                       .toUtf8()
                       .constData());
}
}

class TestOverlayManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Rebuilt in init for each test, over the same file, which init clears.
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<FakeLoginItemService> m_loginItems;
    std::unique_ptr<SettingsManager> m_settings;

    // Reads the fields in OverlayState's order, with the panel's visibility last.
    static OverlayState stateOf(const OverlayManager &overlay)
    {
        return { overlay.isListening(), overlay.isProcessing(), overlay.isOfflineMode(), overlay.isManualStopMode(),
            overlay.warningMessage(), overlay.acceptsMouseEvents(), overlay.overlayPanel()->isVisible() };
    }

    // Steps: "holdToSpeak"/"manualStop" (recording mode), "offline"/"online", "listen",
    // "process", "warn:<text>", "hideWarning", "hide".
    void run(OverlayManager &overlay, const QStringList &steps)
    {
        for (const QString &step : steps) {
            if (step == u"holdToSpeak") {
                m_settings->setRecordingMode(RecordingMode::holdToSpeak);
            } else if (step == u"manualStop") {
                m_settings->setRecordingMode(RecordingMode::manualStop);
            } else if (step == u"offline" || step == u"online") {
                m_settings->setOfflineModeEnabled(step == u"offline");
            } else if (step == u"listen") {
                overlay.showListening();
            } else if (step == u"process") {
                overlay.showProcessing();
            } else if (step.startsWith(u"warn:")) {
                // mid(5) drops the five characters of "warn:", so "warn:" alone shows an empty
                // warning.
                overlay.showWarning(step.mid(5));
            } else if (step == u"hideWarning") {
                overlay.hideWarning();
            } else if (step == u"hide") {
                overlay.hide();
            } else {
                QFAIL(qPrintable(step));
            }
        }
    }

    // Looks up an item by objectName anywhere under the panel's root. Returns nullptr when the
    // item is not there, for example a card the Loader has not created.
    QQuickItem *child(OverlayManager &overlay, const char *name)
    {
        return overlay.overlayPanel()->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
    }

private Q_SLOTS:
    void init()
    {
        // QtTest runs init before each test. The cleared store keeps settings from earlier tests
        // out, and holdToSpeak is the baseline mode.
        m_store = std::make_unique<QSettings>(m_dir.filePath(u"settings.ini"_qs), QSettings::IniFormat);
        m_store->clear();
        m_loginItems = std::make_unique<FakeLoginItemService>();
        m_settings = std::make_unique<SettingsManager>(m_store.get(), m_loginItems.get());
        m_settings->setRecordingMode(RecordingMode::holdToSpeak);
    }

    // The panel is 400 by 140. It is centred horizontally: for an area starting at 0 and 1920
    // wide, center().x() is 959, plus 1 is 960, minus 200 gives x = 760. Its lower edge sits 100
    // above the area's end: for a height of 1080, bottom() is 1079, so y + height = 980.
    void panelFloatsWithoutFocusAtTheBottomCentre()
    {
        OverlayManager overlay(m_settings.get());
        QQuickView *panel = overlay.overlayPanel();
        QVERIFY(panel);
        QCOMPARE(panel->status(), QQuickView::Ready);
        QCOMPARE(panel->size(), QSize(400, 140));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(panel->x(), area.center().x() + 1 - 200);
        QCOMPARE(panel->y() + panel->height(), area.bottom() + 1 - 100);
        const Qt::WindowFlags flags = panel->flags();
        QVERIFY(flags.testFlag(Qt::Tool));
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        // Built hidden, and passing clicks through, until something is shown.
        QVERIFY(!panel->isVisible());
        QVERIFY(!overlay.acceptsMouseEvents());
    }

    void operations_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<OverlayState>("expected");
        // Booleans accept 0 and 1 so that each row fits on one line, in OverlayState's field
        // order.
        const auto s = [](bool l, bool p, bool o, bool m, std::optional<QString> w, bool mouse, bool visible) {
            return OverlayState { l, p, o, m, std::move(w), mouse, visible };
        };
        QTest::newRow("listening passes clicks through") << QStringList { u"listen"_qs } << s(1, 0, 0, 0, {}, 0, 1);
        // Manual-stop mode makes the listening panel take clicks; with holdToSpeak it lets them
        // through.
        QTest::newRow("listening in manual stop takes clicks")
            << QStringList { u"manualStop"_qs, u"listen"_qs } << s(1, 0, 0, 1, {}, 1, 1);
        QTest::newRow("listening copies offline mode")
            << QStringList { u"offline"_qs, u"listen"_qs } << s(1, 0, 1, 0, {}, 0, 1);
        // Offline mode is copied when listening starts, so switching it afterwards does not change
        // the overlay.
        QTest::newRow("offline switched while listening is not copied")
            << QStringList { u"listen"_qs, u"offline"_qs } << s(1, 0, 0, 0, {}, 0, 1);
        // Processing clears listening, manual stop and mouse handling, but the panel stays
        // visible.
        QTest::newRow("processing after manual stop listening stays up, passes clicks")
            << QStringList { u"manualStop"_qs, u"listen"_qs, u"process"_qs } << s(0, 1, 0, 0, {}, 0, 1);
        // Processing alone does not show a hidden panel.
        QTest::newRow("processing while hidden stays hidden")
            << QStringList { u"process"_qs } << s(0, 1, 0, 0, {}, 0, 0);
        QTest::newRow("hide then processing stays hidden")
            << QStringList { u"listen"_qs, u"hide"_qs, u"process"_qs } << s(0, 1, 0, 0, {}, 0, 0);
        // A warning replaces listening, keeps the manual-stop flag and makes the panel take
        // clicks.
        QTest::newRow("warning keeps manual stop and takes clicks") << QStringList { u"manualStop"_qs, u"listen"_qs,
            u"warn:No text field"_qs } << s(0, 0, 0, 1, u"No text field"_qs, 1, 1);
        QTest::newRow("empty warning is still a warning") << QStringList { u"warn:"_qs } << s(0, 0, 0, 0, u""_qs, 1, 1);
        QTest::newRow("listening does not remove a warning")
            << QStringList { u"warn:w"_qs, u"listen"_qs } << s(1, 0, 0, 0, u"w"_qs, 0, 1);
        // Dismissing the warning hides the panel even though listening is still set.
        QTest::newRow("OK hides the panel although listening")
            << QStringList { u"warn:w"_qs, u"listen"_qs, u"hideWarning"_qs } << s(1, 0, 0, 0, {}, 0, 0);
        // hide clears every field except offline, which belongs to settings.
        QTest::newRow("hide clears all but offline") << QStringList { u"offline"_qs, u"manualStop"_qs, u"listen"_qs,
            u"warn:w"_qs, u"hide"_qs } << s(0, 0, 1, 0, {}, 0, 0);
        // The second listen reads settings again and sees online.
        QTest::newRow("next listening rereads offline") << QStringList { u"offline"_qs, u"listen"_qs, u"hide"_qs,
            u"online"_qs, u"listen"_qs } << s(1, 0, 0, 0, {}, 0, 1);
    }
    void operations()
    {
        QFETCH(QStringList, steps);
        QFETCH(OverlayState, expected);
        OverlayManager overlay(m_settings.get());
        run(overlay, steps);
        QCOMPARE(stateOf(overlay), expected);
    }

    // Repeating a call with the same value emits nothing. Listening changes twice because the
    // warning turns listening off.
    void signalsOnlyOnChange()
    {
        OverlayManager overlay(m_settings.get());
        QSignalSpy listening(&overlay, &OverlayManager::isListeningChanged);
        QSignalSpy warning(&overlay, &OverlayManager::warningMessageChanged);
        overlay.showListening();
        overlay.showListening();
        overlay.showWarning(u"a"_qs);
        overlay.showWarning(u"a"_qs);
        QCOMPARE(listening.count(), 2); // on, then off by the warning
        QCOMPARE(warning.count(), 1);
    }

    void callsFromOtherThreadsQueueInOrder()
    {
        OverlayManager overlay(m_settings.get());
        m_settings->setRecordingMode(RecordingMode::manualStop);
        // QThread::create gives a thread with no parent, so it is deleted by hand after the wait.
        QThread *worker = QThread::create([&overlay] {
            overlay.showListening();
            overlay.showWarning(u"from a worker"_qs);
            overlay.showProcessing();
        });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        // Nothing changed before the GUI thread ran the queued calls.
        QCOMPARE(stateOf(overlay), OverlayState {});
        // Running the queued calls in order ends at processing, with the worker's warning kept and
        // clicks passed through.
        QCoreApplication::processEvents();
        QCOMPARE(stateOf(overlay), (OverlayState { false, true, false, false, u"from a worker"_qs, false, true }));
    }

    // An empty card name means no card is loaded. A width of -1 means the width depends on content
    // and is checked only against a range.
    void viewShowsTheCardOfHighestPriority_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("card");
        QTest::addColumn<qreal>("width");
        QTest::newRow("nothing") << QStringList { u"hide"_qs } << QString() << 0.0;
        QTest::newRow("listening") << QStringList { u"listen"_qs } << u"listeningCard"_qs << 280.0;
        QTest::newRow("listening, manual stop is wider")
            << QStringList { u"manualStop"_qs, u"listen"_qs } << u"listeningCard"_qs << 340.0;
        QTest::newRow("processing") << QStringList { u"listen"_qs, u"process"_qs } << u"processingCard"_qs << -1.0;
        QTest::newRow("warning wins over listening")
            << QStringList { u"listen"_qs, u"warn:x"_qs, u"listen"_qs } << u"warningCard"_qs << 360.0;
        QTest::newRow("empty warning") << QStringList { u"warn:"_qs } << u"warningCard"_qs << 360.0;
        QTest::newRow("long warning stays one line in its frame")
            << QStringList { u"warn:"_qs + QString(400, u'w') } << u"warningCard"_qs << 360.0;
    }
    void viewShowsTheCardOfHighestPriority()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, card);
        QFETCH(qreal, width);
        OverlayManager overlay(m_settings.get());
        run(overlay, steps);
        // The Loader deletes a replaced card later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QStringList cards { u"listeningCard"_qs, u"processingCard"_qs, u"warningCard"_qs };
        for (const QString &name : cards) {
            // Exactly the expected card exists, and the other two are absent.
            QCOMPARE(child(overlay, qPrintable(name)) != nullptr, name == card);
        }
        if (card.isEmpty()) {
            return;
        }
        QQuickItem *shown = child(overlay, qPrintable(card));
        if (width > 0) {
            QCOMPARE(shown->width(), width);
        } else {
            QVERIFY(shown->width() > 150 && shown->width() <= 280);
        }
        QVERIFY(shown->height() >= 60 && shown->height() <= 100);
        if (card == u"warningCard") {
            // A warning card is always 64 high. A 400-character message stays on one line, and the
            // message reports truncated only for more than 100 characters.
            QCOMPARE(shown->height(), 64.0);
            auto *message = child(overlay, "message");
            QVERIFY(message->property("truncated").toBool() == (overlay.warningMessage()->size() > 100));
        }
    }

    void listeningCardFollowsTheModes()
    {
        OverlayManager overlay(m_settings.get());
        overlay.showListening();
        QVERIFY(!child(overlay, "stopButton")->isVisible());
        QVERIFY(!child(overlay, "offlineChip")->isVisible());
        m_settings->setRecordingMode(RecordingMode::manualStop);
        m_settings->setOfflineModeEnabled(true);
        // The listening card reads both modes when listening is shown, so the second call makes
        // the stop button and the offline chip visible.
        overlay.showListening();
        QVERIFY(child(overlay, "stopButton")->isVisible());
        QVERIFY(child(overlay, "offlineChip")->isVisible());
        QCOMPARE(child(overlay, "listeningCard")->property("isOffline").toBool(), true);
    }

    void buttonsCallBack()
    {
        OverlayManager overlay(m_settings.get());
        m_settings->setRecordingMode(RecordingMode::manualStop);
        overlay.showListening();
        QQuickView *panel = overlay.overlayPanel();
        // Clicks only reach items once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        const auto clickOn = [&](const char *name) {
            QQuickItem *item = child(overlay, name);
            QVERIFY(item);
            // Clicks at the item's centre, mapped into the panel's scene coordinates.
            QTest::mouseClick(
                panel, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        };
        // With no callback set, the click must do nothing and not fail.
        clickOn("stopButton"); // no action set: nothing happens
        int stops = 0;
        overlay.setOnStopRecording([&] {
            ++stops;
        });
        clickOn("stopButton");
        QCOMPARE(stops, 1);

        overlay.showWarning(u"Something needs you"_qs);
        // Waits for the Loader to create the warning card before clicking its OK button.
        QTRY_VERIFY(child(overlay, "okButton"));
        clickOn("okButton");
        // The OK button clears the warning and hides the panel.
        QCOMPARE(overlay.warningMessage(), std::nullopt);
        QVERIFY(!panel->isVisible());
    }
};

QTEST_MAIN(TestOverlayManager)
#include "tst_overlaymanager.moc"
