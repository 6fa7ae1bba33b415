// The overlay on a real X server with openbox: it never takes the keyboard from the
// application being dictated into, lets clicks through except in manual-stop mode and on a
// warning, and draws each card where and as large as it should.
#include "core/settingsmanager.h"
#include "desktoptest.h"
#include "dictation/overlay/overlaymanager.h"
#include "fakes/fakeloginitemservice.h"
#include "testpaths.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <limits>

Q_IMPORT_QML_PLUGIN(Tavlen_DictationPlugin)

using Model::RecordingMode;

// Tests the overlay against a real X server by driving a separate Python GTK entry window through
// xdotool and reading its text back from its standard output. One OverlayManager built in
// initTestCase, with settings in a temporary ini file, serves most tests. The warm-up and
// on-demand tests build their own so that they start from a panel that has never been drawn.
class TestOverlayDesktop : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before m_settings and m_overlay, so it is destroyed after them; the settings
    // manager is given only a raw pointer to it.
    std::unique_ptr<QSettings> m_store;
    FakeLoginItemService m_loginItems;
    std::unique_ptr<SettingsManager> m_settings;
    // Reset by hand in cleanupTestCase, so the panel goes away before the target process is
    // stopped.
    std::unique_ptr<OverlayManager> m_overlay;
    // The target prints "ready" once it is up, then a line starting with "text:" each time its
    // entry changes.
    QProcess m_target;
    // The X window id of the target, compared with getactivewindow output and passed to windowmove
    // and windowactivate.
    QString m_targetWindow;
    // Holds the entry's text as the target prints it, inside quotes: after typing "old" it holds
    // "\"old\"", which is why every comparison adds the quotes.
    QString m_targetText;

    static QString xdotool(const QStringList &arguments)
    {
        // Trimmed so the trailing newline from xdotool does not stop window ids from comparing
        // equal to m_targetWindow.
        return DesktopTest::run(u"xdotool"_qs, arguments).trimmed();
    }

    void readTarget()
    {
        // Takes only complete lines; a partial line stays buffered until the next readyRead. For
        // example, "text:\"ab\"" leaves "\"ab\"" after the five-character prefix is cut off.
        while (m_target.canReadLine()) {
            const QString line = QString::fromUtf8(m_target.readLine()).trimmed();
            if (line.startsWith(u"text:")) {
                m_targetText = line.mid(5);
            }
        }
    }

    // Lets the panel reach the X server and paint before anything is checked.
    static void settle()
    {
        QTest::qWait(400);
    }

    // contentBounds is in panel coordinates, so the panel's screen position is added to give a
    // point xdotool can use. For example, a panel at (760,840) with bounds centred at (200,70)
    // gives (960,910).
    QPoint cardCentre() const
    {
        const QRectF bounds = m_overlay->overlayPanel()->rootObject()->property("contentBounds").toRectF();
        return m_overlay->overlayPanel()->position() + bounds.center().toPoint();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(
            DesktopTest::requireComponent(!DesktopTest::run(u"which"_qs, { u"xdotool"_qs }).isEmpty(), u"xdotool"_qs),
            0);
        // The store, the settings and the overlay are made in this order because each is handed a
        // pointer to the one before it.
        m_store = std::make_unique<QSettings>(m_dir.filePath(u"settings.ini"_qs), QSettings::IniFormat);
        m_settings = std::make_unique<SettingsManager>(m_store.get(), &m_loginItems);
        m_overlay = std::make_unique<OverlayManager>(m_settings.get());
        // With this constructor the panel already exists and has loaded here, unlike the onWarmUp
        // creation tested in panelMadeOnDemand.
        QCOMPARE(m_overlay->overlayPanel()->status(), QQuickView::Ready);

        m_target.start(
            u"/usr/bin/python3"_qs, { TestPaths::fixture(u"targets/gtk_entry.py"_qs), u"Overlay Target"_qs });
        QVERIFY(m_target.waitForStarted());
        QByteArray output;
        // Output is accumulated because "ready" may arrive split across reads; the loop gives up
        // after 15 seconds with no output, and the next check then fails.
        while (!output.contains("ready") && m_target.waitForReadyRead(15000)) {
            output += m_target.readAllStandardOutput();
        }
        QVERIFY(output.contains("ready"));
        // Connected only after the handshake, so later output goes to readTarget while the startup
        // output was already read above.
        connect(&m_target, &QProcess::readyReadStandardOutput, this, &TestOverlayDesktop::readTarget);
        // The anchored pattern matches the exact title; value(0) gives an empty string when
        // nothing matches, which the next check catches.
        m_targetWindow = DesktopTest::findWindows({ u"--name"_qs, u"^Overlay Target$"_qs }).value(0);
        QVERIFY(!m_targetWindow.isEmpty());
        // Every later check that the keyboard stayed with the target compares against this window
        // being active.
        QTRY_COMPARE_WITH_TIMEOUT(xdotool({ u"getactivewindow"_qs }), m_targetWindow, 5000);
    }

    void cleanupTestCase()
    {
        // The overlay goes first; the target is then asked to terminate, and is killed if it has
        // not exited within 5 seconds.
        m_overlay.reset();
        m_target.terminate();
        if (!m_target.waitForFinished(5000)) {
            m_target.kill();
            m_target.waitForFinished(2000);
        }
    }

    void cleanup()
    {
        // Runs after each test function: the target goes back to (60,60), out from under the
        // panel, because clicksPassThroughUnlessTheCardHasAButton moves it beneath the panel.
        m_overlay->hide();
        xdotool({ u"windowmove"_qs, u"--sync"_qs, m_targetWindow, u"60"_qs, u"60"_qs });
    }

    void targetKeepsTheKeyboard()
    {
        m_settings->setRecordingMode(RecordingMode::manualStop); // the clickable state, the riskiest
        xdotool({ u"windowactivate"_qs, u"--sync"_qs, m_targetWindow });
        // The panel is not hidden between states, so each show changes a panel that is already
        // visible, as it would during one dictation.
        const std::pair<const char *, std::function<void()>> states[] = {
            { "a",
                [this] {
                    m_overlay->showListening();
                } },
            { "b",
                [this] {
                    m_overlay->showProcessing();
                } },
            { "c",
                [this] {
                    m_overlay->showWarning(u"No text field is focused"_qs);
                } },
        };
        QString typed;
        // After each card appears, the target must still be active, the panel must not be, and the
        // typed letter must land in the entry: after all three states the target reports
        // "\"abc\"".
        for (const auto &[letter, show] : states) {
            show();
            settle();
            QVERIFY(m_overlay->overlayPanel()->isVisible());
            QCOMPARE(xdotool({ u"getactivewindow"_qs }), m_targetWindow);
            QVERIFY(!m_overlay->overlayPanel()->isActive());
            xdotool({ u"type"_qs, QString::fromLatin1(letter) });
            typed += QString::fromLatin1(letter);
            QTRY_COMPARE_WITH_TIMEOUT(m_targetText, u"\""_qs + typed + u"\""_qs, 5000);
        }
    }

    void clicksPassThroughUnlessTheCardHasAButton_data()
    {
        QTest::addColumn<RecordingMode>("mode");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<bool>("clickable");
        // Only the manual-stop card and a warning are expected to catch clicks.
        QTest::newRow("hold to speak") << RecordingMode::holdToSpeak << false << false;
        QTest::newRow("press once") << RecordingMode::pressOnceWithTimeout << false << false;
        QTest::newRow("manual stop") << RecordingMode::manualStop << false << true;
        QTest::newRow("warning") << RecordingMode::holdToSpeak << true << true;
    }
    void clicksPassThroughUnlessTheCardHasAButton()
    {
        QFETCH(RecordingMode, mode);
        QFETCH(bool, warning);
        QFETCH(bool, clickable);
        m_settings->setRecordingMode(mode);
        // The target lies under the panel, so a click that passes through lands on it.
        const QPoint panel = m_overlay->overlayPanel()->position();
        xdotool(
            { u"windowmove"_qs, u"--sync"_qs, m_targetWindow, QString::number(panel.x()), QString::number(panel.y()) });
        xdotool({ u"windowactivate"_qs, u"--sync"_qs, m_targetWindow });
        // Select-all and then typing makes the entry read "old" whatever it held before, so every
        // row starts from the same text.
        xdotool({ u"key"_qs, u"ctrl+a"_qs, u"type"_qs, u"old"_qs });
        QTRY_COMPARE_WITH_TIMEOUT(m_targetText, u"\"old\""_qs, 5000);
        m_overlay->showListening();
        if (warning) {
            m_overlay->showWarning(u"Something needs you"_qs);
        }
        settle();
        // A triple click that reaches the entry selects its text, so the next key replaces it.
        const QPoint centre = cardCentre();
        xdotool({ u"mousemove"_qs, QString::number(centre.x()), QString::number(centre.y()) });
        // Three clicks of button 1, 60 ms apart, so that they count as a triple click on the
        // entry.
        xdotool({ u"click"_qs, u"--repeat"_qs, u"3"_qs, u"--delay"_qs, u"60"_qs, u"1"_qs });
        QTest::qWait(200);
        // Even when the panel catches the clicks, the keyboard must stay with the target.
        QCOMPARE(xdotool({ u"getactivewindow"_qs }), m_targetWindow);
        xdotool({ u"type"_qs, u"Q"_qs });
        // If the clicks passed through, the triple click selected "old" and Q replaces it, giving
        // "Q". If the panel caught them, the caret stays after "old", giving "oldQ".
        QTRY_COMPARE_WITH_TIMEOUT(m_targetText, clickable ? u"\"oldQ\""_qs : u"\"Q\""_qs, 5000);
    }

    void buttonsTakeRealClicks()
    {
        m_settings->setRecordingMode(RecordingMode::manualStop);
        int stops = 0;
        // stops lives on this function's stack; the callback is cleared once the stop click has
        // been checked, so that no later call reaches it.
        m_overlay->setOnStopRecording([&stops] {
            ++stops;
        });
        m_overlay->showListening();
        settle();
        auto *root = m_overlay->overlayPanel()->rootObject();
        // The item is found by objectName, and the centre of its scene rectangle plus the panel's
        // position gives the screen point to click.
        const auto clickOn = [this, root](const char *name) {
            QQuickItem *item = root->findChild<QQuickItem *>(QString::fromLatin1(name));
            QVERIFY(item);
            const QPoint at = m_overlay->overlayPanel()->position()
                + item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            // A single xdotool call moves the pointer and then clicks, so nothing can move it in
            // between.
            xdotool({ u"mousemove"_qs, QString::number(at.x()), QString::number(at.y()), u"click"_qs, u"1"_qs });
        };
        clickOn("stopButton");
        QTRY_COMPARE_WITH_TIMEOUT(stops, 1, 3000);
        m_overlay->setOnStopRecording({});

        m_overlay->showWarning(u"Click OK"_qs);
        settle();
        clickOn("okButton");
        // OK must both hide the panel and clear the published warning message.
        QTRY_VERIFY_WITH_TIMEOUT(!m_overlay->overlayPanel()->isVisible(), 3000);
        QCOMPARE(m_overlay->warningMessage(), std::nullopt);
    }

    // The warm-up at start draws every card once, cut to one pixel, without the keyboard focus,
    // then hides the panel and leaves the published state alone; a card shown meanwhile ends
    // it and is shown whole.
    void warmUpDrawsOnceUnseen_data()
    {
        QTest::addColumn<bool>("listenMeanwhile");
        QTest::newRow("left alone") << false;
        QTest::newRow("listening shown meanwhile") << true;
    }
    void warmUpDrawsOnceUnseen()
    {
        QFETCH(bool, listenMeanwhile);
        OverlayManager overlay(m_settings.get()); // a panel that has never been drawn
        QQuickView *panel = overlay.overlayPanel();
        // Atomic because a direct connection to frameSwapped runs the lambda on whichever thread
        // draws the scene, which may not be the test's thread.
        std::atomic<int> frames = 0;
        connect(
            panel, &QQuickWindow::frameSwapped, this,
            [&frames] {
                ++frames;
            },
            Qt::DirectConnection);
        // The warm-up must not publish state changes; only a card that is really shown may make
        // these spies fire.
        QSignalSpy listening(&overlay, &OverlayManager::isListeningChanged);
        QSignalSpy warning(&overlay, &OverlayManager::warningMessageChanged);
        xdotool({ u"windowactivate"_qs, u"--sync"_qs, m_targetWindow });
        const auto cards = [panel](const char *name) {
            return panel->rootObject()->findChildren<QQuickItem *>(QString::fromLatin1(name)).size();
        };

        overlay.warmUp();
        QVERIFY(overlay.isWarmingUp());
        QVERIFY(panel->isVisible());
        // The one-pixel mask is what keeps the drawn cards from being seen during the warm-up.
        QCOMPARE(panel->mask(), QRegion(0, 0, 1, 1));
        for (const char *name : { "warningCard", "listeningCard", "processingCard" }) {
            QCOMPARE(cards(name), 1);
        }
        // Showing a card while the warm-up runs must end it at once, not after the frame is drawn.
        if (listenMeanwhile) {
            overlay.showListening();
            QVERIFY(!overlay.isWarmingUp());
        }
        QTRY_VERIFY_WITH_TIMEOUT(frames > 0, 5000);
        settle();
        // Runs the pending deferred deletions, so that objects scheduled with deleteLater are gone
        // before the cards are counted below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!overlay.isWarmingUp());
        QCOMPARE(xdotool({ u"getactivewindow"_qs }), m_targetWindow);
        QCOMPARE(panel->isVisible(), listenMeanwhile);
        QCOMPARE(overlay.isListening(), listenMeanwhile);
        // Exactly one isListeningChanged, from the explicit show; none from the warm-up itself.
        QCOMPARE(listening.size(), listenMeanwhile ? 1 : 0);
        QCOMPARE(warning.size(), 0);
        QCOMPARE(cards("listeningCard"), listenMeanwhile ? 1 : 0);
        QCOMPARE(cards("processingCard") + cards("warningCard"), 0);
        if (listenMeanwhile) {
            // The panel is cut to the card again (no cut with a compositor).
            const QRect bounds = panel->rootObject()->property("contentBounds").toRectF().toAlignedRect();
            QVERIFY(!bounds.isEmpty());
            QCOMPARE(panel->mask(), overlay.isTranslucent() ? QRegion() : QRegion(bounds));
        }
    }

    // Made on demand, as the application makes it to keep it off the start-up's path: no panel
    // until the warm-up or a show, and a show that comes first shows its card whole.
    void panelMadeOnDemand_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("card");
        QTest::newRow("warm-up first") << u"warm-up"_qs << QString();
        QTest::newRow("listening before the warm-up") << u"listening"_qs << u"listeningCard"_qs;
        QTest::newRow("warning before the warm-up") << u"warning"_qs << u"warningCard"_qs;
    }
    void panelMadeOnDemand()
    {
        QFETCH(QString, first);
        QFETCH(QString, card);
        // With onWarmUp creation no panel exists yet, and hide() must not create one.
        OverlayManager overlay(m_settings.get(), OverlayManager::PanelCreation::onWarmUp);
        QVERIFY(!overlay.overlayPanel());
        overlay.hide();
        QVERIFY(!overlay.overlayPanel());
        xdotool({ u"windowactivate"_qs, u"--sync"_qs, m_targetWindow });

        if (first == u"warm-up") {
            overlay.warmUp();
        } else if (first == u"listening") {
            overlay.showListening();
        } else {
            overlay.showWarning(u"No text field is focused"_qs);
        }
        QQuickView *panel = overlay.overlayPanel();
        QVERIFY(panel);
        QCOMPARE(panel->status(), QQuickView::Ready);
        QVERIFY(panel->isVisible());
        // Only the warm-up row leaves the overlay warming up; a show that comes first ends it or
        // skips it.
        QCOMPARE(overlay.isWarmingUp(), card.isEmpty());
        settle();
        if (!card.isEmpty()) {
            QCOMPARE(panel->rootObject()->findChildren<QQuickItem *>(card).size(), 1);
            const QRect bounds = panel->rootObject()->property("contentBounds").toRectF().toAlignedRect();
            QVERIFY(!bounds.isEmpty());
            QCOMPARE(panel->mask(), overlay.isTranslucent() ? QRegion() : QRegion(bounds));
        }
        QCOMPARE(xdotool({ u"getactivewindow"_qs }), m_targetWindow);
        // This overlay is local, so it is hidden here; the shared cleanup hides only m_overlay.
        overlay.hide();
    }

    // The warning's sign pulses on screen, growing and shrinking, while the panel draws a frame
    // only when the sign has changed visibly: a looping animation had the panel drawn whole about
    // 90 times a second for as long as the warning waited for OK.
    void warningSignPulsesInFewFrames()
    {
        m_overlay->showWarning(u"Click in a text field of any app"_qs);
        settle();
        QQuickView *panel = m_overlay->overlayPanel();
        auto *card = panel->rootObject()->findChild<QQuickItem *>(u"warningCard"_qs);
        auto *sign = panel->rootObject()->findChild<QQuickItem *>(u"warningSign"_qs);
        QVERIFY(card && sign);
        // The sign's screen rectangle is taken once, at whatever scale it has now, and every later
        // grab reads that same area.
        const QRect signArea(panel->position() + sign->mapToScene(QPointF(0, 0)).toPoint(), sign->size().toSize());
        std::atomic<int> frames = 0;
        const QMetaObject::Connection counting = connect(
            panel, &QQuickWindow::frameSwapped, this,
            [&frames] {
                ++frames;
            },
            Qt::DirectConnection);
        // The connection is removed on every way out, including a failed QTRY that returns early,
        // so the lambda never touches frames after this function ends.
        const auto stopCounting = qScopeGuard([&counting] {
            disconnect(counting);
        });
        // The sign's own pixels: saturated, bright orange (the glow behind it is dim).
        int fewest = std::numeric_limits<int>::max();
        int most = 0;
        const auto look = [&] {
            const QImage shot = QGuiApplication::primaryScreen()
                                    ->grabWindow(0, signArea.x(), signArea.y(), signArea.width(), signArea.height())
                                    .toImage();
            int orange = 0;
            for (int y = 0; y < shot.height(); ++y) {
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor pixel = shot.pixelColor(x, y);
                    // A pixel counts when its hue is within 8 of 35 and both its saturation and
                    // its value are above 150 on a 0 to 255 scale. Grey pixels have hue -1 and
                    // fall 36 away from 35, so they never count.
                    orange += qAbs(pixel.hsvHue() - 35) <= 8 && pixel.hsvSaturation() > 150 && pixel.value() > 150;
                }
            }
            fewest = std::min(fewest, orange);
            most = std::max(most, orange);
            // Each look updates the fewest and most pixel counts and returns the card's current
            // pulseScale, so the QTRY conditions below sample the screen as they poll.
            return card->property("pulseScale").toReal();
        };

        // One whole pulse, from the sign at its largest to the next time it is.
        QTRY_VERIFY_WITH_TIMEOUT(look() >= 1.14, 10000);
        // Frames are counted from one scale of at least 1.14, down to at most 1.01 and back up to
        // at least 1.14, which is one whole pulse.
        const int atFirstTop = frames;
        QTRY_VERIFY_WITH_TIMEOUT(look() <= 1.01, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(look() >= 1.14, 10000);
        const int perPulse = frames - atFirstTop;
        // Seven steps each way; a busy machine draws fewer, never more.
        QVERIFY2(perPulse >= 2 && perPulse <= 20, qPrintable(QString::number(perPulse)));
        // At its largest the sign covers about 1.15 squared of its smallest area.
        QTRY_VERIFY2_WITH_TIMEOUT((look(), most >= fewest * 1.15),
            qPrintable(u"the sign's pixels: %1 to %2"_qs.arg(fewest).arg(most)), 10000);
    }

    void cardsAreDrawnInPlace_data()
    {
        QTest::addColumn<QString>("state");
        // An invalid accent colour makes the check below accept any strongly saturated, bright
        // pixel, which fits a card drawn in many hues.
        QTest::addColumn<QSize>("size"); // a negative side: only a range is fixed
        QTest::addColumn<QColor>("accent");
        QTest::newRow("listening") << u"listening"_qs << QSize(280, 82) << QColor(0x00, 0x7a, 0xff);
        QTest::newRow("listening offline") << u"offline"_qs << QSize(280, -1) << QColor(0x32, 0xad, 0xe6);
        QTest::newRow("processing") << u"processing"_qs << QSize(-1, -1) << QColor(); // the colour wheel
        QTest::newRow("warning") << u"warning"_qs << QSize(360, 64) << QColor(0xff, 0x95, 0x00);
    }
    void cardsAreDrawnInPlace()
    {
        QFETCH(QString, state);
        QFETCH(QSize, size);
        QFETCH(QColor, accent);
        m_settings->setRecordingMode(RecordingMode::holdToSpeak);
        m_settings->setOfflineModeEnabled(state == u"offline");
        QQuickView *panel = m_overlay->overlayPanel();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The panel is 400 by 140, centred horizontally, with its bottom 100 above the available
        // area's bottom. For an area of 0,0 1920x1080: center().x() is 959, so x is 959+1-200 =
        // 760, and y is 1079+1-100-140 = 840.
        const QRect panelRect(area.center().x() + 1 - 200, area.bottom() + 1 - 100 - 140, 400, 140);
        QCOMPARE(panel->geometry(), panelRect);

        QScreen *screen = QGuiApplication::primaryScreen();
        settle();
        // The cleanup hid the panel, so this grab holds what lies behind it, and any pixel that
        // differs afterwards belongs to the card.
        const QImage before = screen->grabWindow(0, panelRect.x(), panelRect.y(), 400, 140).toImage();
        if (state == u"warning") {
            m_overlay->showWarning(u"Enhancement failed, the original text was inserted"_qs);
        } else {
            m_overlay->showListening();
            if (state == u"processing") {
                m_overlay->showProcessing();
            }
        }
        settle();
        const QImage shot = screen->grabWindow(0, panelRect.x(), panelRect.y(), 400, 140).toImage();
        // The screenshot is saved next to the test binaries, one file per row, so a failure can be
        // looked at afterwards.
        shot.save(QDir(TestPaths::binaryDir()).filePath(u"overlay-"_qs + state + u".png"_qs));

        // What changed on screen is the card, centred in the panel, at its size.
        QRect drawn;
        int accentPixels = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                if (pixel != before.pixelColor(x, y)) {
                    // The smallest rectangle holding every changed pixel, in panel coordinates.
                    drawn |= QRect(x, y, 1, 1);
                }
                if (accent.isValid()) {
                    // Blended over the dark material the accent keeps its hue.
                    const int hue = pixel.hsvHue();
                    // A hue of at least 0 rules out grey pixels, whose hue is -1; a tolerance of 6
                    // keeps neighbouring hues, such as the warning orange beside the listening
                    // blue, apart.
                    accentPixels += hue >= 0 && qAbs(hue - accent.hsvHue()) <= 6 && pixel.hsvSaturation() > 90
                        && pixel.value() > 60;
                } else {
                    accentPixels += pixel.hsvSaturation() > 120 && pixel.value() > 120;
                }
            }
        }
        const QRectF bounds = panel->rootObject()->property("contentBounds").toRectF();
        QVERIFY2(!drawn.isEmpty(), "nothing was drawn");
        // The card's centre must sit within 2 pixels of the panel's middle across and within 12
        // vertically, where (200,70) is half of 400 by 140.
        QVERIFY2(qAbs(drawn.center().x() - 200) <= 2, qPrintable(QString::number(drawn.center().x())));
        QVERIFY2(qAbs(drawn.center().y() - 70) <= 12, qPrintable(QString::number(drawn.center().y())));
        // Each rectangle, widened by 2 pixels, must contain the other, so the drawn card and the
        // reported contentBounds agree to within 2 pixels on every side.
        QVERIFY2(QRectF(drawn).adjusted(-2, -2, 2, 2).contains(bounds) && bounds.adjusted(-2, -2, 2, 2).contains(drawn),
            qPrintable(QStringLiteral("drawn %1,%2 %3x%4")
                           .arg(drawn.x())
                           .arg(drawn.y())
                           .arg(drawn.width())
                           .arg(drawn.height())));
        if (size.width() > 0) {
            QVERIFY2(qAbs(drawn.width() - size.width()) <= 2, qPrintable(QString::number(drawn.width())));
        } else {
            // Rows with no fixed width only need the card to be wider than 150 and at most 282,
            // which is the listening width of 280 plus the 2-pixel tolerance.
            QVERIFY(drawn.width() > 150 && drawn.width() <= 282);
        }
        if (size.height() > 0) {
            QVERIFY2(qAbs(drawn.height() - size.height()) <= 2, qPrintable(QString::number(drawn.height())));
        } else if (state == u"offline") {
            // The chip hangs 4 below the card (100 frame, 82 card).
            QVERIFY2(drawn.height() > 82 + 14 && drawn.height() <= 140, qPrintable(QString::number(drawn.height())));
        }
        // The card's own colours are there (glow, outline, button), on a dark material.
        QVERIFY2(accentPixels > 20, qPrintable(QString::number(accentPixels)));
        // The middle of the card must be darker than lightness 200, except on the warning row,
        // where this check is skipped.
        QVERIFY(shot.pixelColor(drawn.center()).lightness() < 200 || state != u"warning");
        // Offline mode is switched back off so that later rows and tests start from the online
        // cards.
        m_settings->setOfflineModeEnabled(false);
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestOverlayDesktop, QGuiApplication)
#include "tst_overlaydesktop.moc"
