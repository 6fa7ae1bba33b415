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
};

TAVLEN_DESKTOP_TEST_MAIN(TestTestDesktop, QGuiApplication)
#include "tst_testdesktop.moc"
