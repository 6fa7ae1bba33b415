// Proves that each part of the test desktop is up: a real window of the application
// appears at its size, AT-SPI lists a running application, PulseAudio has the virtual microphone as its default source.
#include "desktoptest.h"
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

    static QString windowOf(const QString &title)
    {
        return DesktopTest::findWindows({ u"--onlyvisible"_qs, u"--name"_qs, u"^"_qs + title + u"$"_qs }).value(0);
    }

private Q_SLOTS:
    void applicationWindowAppears()
    {
        QProcess tavlen;
        tavlen.setProcessChannelMode(QProcess::ForwardedChannels);
        tavlen.start(TestPaths::binaryDir() + u"/src/app/tavlen"_qs, {});
        QVERIFY(tavlen.waitForStarted());
        QString window;
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return !(window = windowOf(u"Tavlen"_qs)).isEmpty();
            },
            30000));

        const QString geometry = DesktopTest::run(u"xdotool"_qs, { u"getwindowgeometry"_qs, window });
        // The 900 by 640 content plus the Help menu bar above it.
        const auto size = QRegularExpression(u"Geometry: (\\d+)x(\\d+)"_qs).match(geometry);
        QVERIFY2(size.hasMatch() && size.captured(1).toInt() == 900 && size.captured(2).toInt() > 640
                && size.captured(2).toInt() < 700,
            qPrintable(geometry));

        // The window is painted (not black: the first frame can take a while under ASan) and the
        // sidebar's row titles stand out on the left.
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage())
                                     .pixelColor(10, 10)
                                     .lightness()
                > 200,
            10000);
        QCOMPARE(shot.width(), 900);
        QVERIFY(shot.height() > 640);
        shot.save(QDir::temp().filePath(u"tavlen-main-window.png"_qs));
        int dark = 0;
        for (int y = 115; y < 265; ++y) {
            for (int x = 40; x < 140; ++x) {
                dark += shot.pixelColor(x, y).lightness() < 100;
            }
        }
        QVERIFY2(dark > 50, qPrintable(QString::number(dark)));

        tavlen.terminate();
        QVERIFY(tavlen.waitForFinished(10000));
        QCOMPARE(tavlen.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tavlen.exitCode(), 0);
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
