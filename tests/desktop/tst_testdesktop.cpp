// Proves that each part of the test desktop is up: a real window of the application
// appears at its size, AT-SPI lists a running application, PulseAudio has the virtual microphone as its default source.
#include "desktoptest.h"
#include "tavlenbinary.h"
#include "testpaths.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

class TestTestDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void applicationWindowAppears()
    {
        RunningTavlen tavlen(QProcessEnvironment::systemEnvironment());
        const QString window = tavlen.waitForMainWindow();
        QVERIFY(!window.isEmpty());

        const QString geometry = DesktopTest::run(u"xdotool"_qs, { u"getwindowgeometry"_qs, window });
        // The 900 by 640 content plus the Help menu bar above it.
        const auto size = QRegularExpression(u"Geometry: (\\d+)x(\\d+)"_qs).match(geometry);
        QVERIFY2(size.hasMatch() && size.captured(1).toInt() == 900 && size.captured(2).toInt() > 640
                && size.captured(2).toInt() < 700,
            qPrintable(geometry));

        // What the screenshot checks: first the sidebar's rows as a screen reader reads them, then
        // a frame that shows them. Under load the first painted frame can come before the rows'
        // text, and the first frame can take a while under ASan.
        QString names;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (names = tavlen.names()).contains(u"list item\tGame Play"_qs), qPrintable(names), 30000);
        for (const QString &row : { u"Home"_qs, u"Settings"_qs, u"AI & Models"_qs, u"Prompts"_qs, u"Dictionary"_qs }) {
            QVERIFY2(names.contains(u"list item\t"_qs + row), qPrintable(row + u" missing from:\n"_qs + names));
        }
        // The sidebar's row titles stand out on the left.
        const auto darkInSidebar = [](const QImage &shot) {
            int dark = 0;
            for (int y = 115; y < 265; ++y) {
                for (int x = 40; x < 140; ++x) {
                    dark += shot.pixelColor(x, y).lightness() < 100;
                }
            }
            return dark;
        };
        QImage shot;
        QTRY_VERIFY2_WITH_TIMEOUT(
            darkInSidebar(shot = QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage()) > 50,
            qPrintable(QString::number(darkInSidebar(shot))), 10000);
        shot.save(QDir::temp().filePath(u"tavlen-main-window.png"_qs));
        QCOMPARE(shot.width(), 900);
        QVERIFY(shot.height() > 640);
        // Painted: a light window, not black.
        QVERIFY2(shot.pixelColor(10, 10).lightness() > 200, qPrintable(shot.pixelColor(10, 10).name()));

        QVERIFY(tavlen.stop());
        QCOMPARE(tavlen.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(tavlen.process().exitCode(), 0);
    }

    void accessibilityListsApplications()
    {
        QProcess target;
        target.start(u"/usr/bin/python3"_qs, { TestPaths::fixture(u"targets/gtk_entry.py"_qs), u"Desktop Probe"_qs });
        QVERIFY(target.waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT(
            target.peek(64).contains("ready"), qPrintable(QString::fromUtf8(target.readAllStandardError())), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(DesktopTest::run(u"/usr/bin/python3"_qs, { TestPaths::fixture(u"atspi_apps.py"_qs) })
                                     .contains(u"gtk_entry.py"_qs),
            10000);
        target.terminate();
        target.waitForFinished(5000);
    }

    void theVirtualMicrophoneIsTheDefaultSource()
    {
        const QString source = DesktopTest::run(u"pactl"_qs, { u"get-default-source"_qs }).trimmed();
        QCOMPARE(source, u"virtualmic"_qs);
        const QString sources = DesktopTest::run(u"pactl"_qs, { u"list"_qs, u"sources"_qs });
        QVERIFY2(sources.contains(u"Description: TavlenMicrophone"_qs), qPrintable(sources));
    }

    // A desktop test that dies in the middle leaves the shared desktop as it was then; the next
    // test must find it as the desktop started.
    void resetPutsBackWhatAFailedTestLeft()
    {
        const auto keysDown = [] {
            xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
            std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
                xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr), &std::free);
            int down = 0;
            for (int index = 0; keymap && index < 32; ++index) {
                down += qPopulationCount(keymap->keys[index]);
            }
            xcb_disconnect(connection);
            return down;
        };
        const auto repeat = [] {
            return QRegularExpression(u"auto repeat delay: *\\d+ *repeat rate: *\\d+"_qs)
                .match(DesktopTest::run(u"xset"_qs, { u"q"_qs }))
                .captured();
        };
        const QString keymap = DesktopTest::run(u"xmodmap"_qs, { u"-pke"_qs });
        const QString rate = repeat();
        QCOMPARE(keysDown(), 0);
        QVERIFY(!rate.isEmpty());

        DesktopTest::run(u"xdotool"_qs, { u"keydown"_qs, u"Super_L"_qs, u"keydown"_qs, u"F5"_qs });
        DesktopTest::run(u"xmodmap"_qs, { u"-e"_qs, u"keysym F5 = NoSymbol"_qs, u"-e"_qs, u"keycode 154 = F5"_qs });
        DesktopTest::run(u"xset"_qs, { u"r"_qs, u"rate"_qs, u"100"_qs, u"30"_qs });
        QString microphone;
        for (const QString &line :
            DesktopTest::run(u"pactl"_qs, { u"list"_qs, u"short"_qs, u"modules"_qs }).split(u'\n')) {
            if (line.contains(u"source_name=virtualmic"_qs)) {
                microphone = line.section(u'\t', 0, 0);
            }
        }
        QVERIFY(!microphone.isEmpty());
        DesktopTest::run(u"pactl"_qs, { u"unload-module"_qs, microphone });
        QCOMPARE(keysDown(), 2);
        QVERIFY(DesktopTest::run(u"xmodmap"_qs, { u"-pke"_qs }) != keymap);
        QVERIFY(repeat() != rate);
        QVERIFY(DesktopTest::run(u"pactl"_qs, { u"get-default-source"_qs }).trimmed() != u"virtualmic"_qs);

        int code = -1;
        const QString said = DesktopTest::run(u"bash"_qs,
            { TestPaths::sourceDir() + u"/scripts/desktop.sh"_qs, u"reset"_qs,
                qEnvironmentVariable("TAVLEN_TEST_DESKTOP") },
            60000, &code);
        QVERIFY2(code == 0, qPrintable(said));
        QCOMPARE(keysDown(), 0);
        QCOMPARE(DesktopTest::run(u"xmodmap"_qs, { u"-pke"_qs }), keymap);
        QCOMPARE(repeat(), rate);
        theVirtualMicrophoneIsTheDefaultSource();
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestTestDesktop, QGuiApplication)
#include "tst_testdesktop.moc"
