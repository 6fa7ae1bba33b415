// The real tavlen binary on the test desktop: its fixed window with the sidebar, one instance
// per session, closing the window without quitting; the permission screen where no microphone is.
#include "desktoptest.h"
#include "tavlenbinary.h"
#include "testpaths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestAppWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;
    std::unique_ptr<RunningTavlen> m_tavlen;
    QString m_window;
    bool m_tavlenHasMicrophone = true;

    // This test starts Tavlen where no audio server answers: Qt then lists no microphone.
    static constexpr const char *withoutMicrophone = "permissionScreenForMissingMicrophone";

    QProcessEnvironment tavlenEnvironment() const
    {
        QProcessEnvironment env = TavlenBinary::environment(m_config.path());
        if (!needsMicrophone()) {
            env.insert(u"PULSE_SERVER"_qs, u"unix:/nonexistent/pulse/native"_qs);
        }
        return env;
    }

    std::unique_ptr<RunningTavlen> startTavlen() const
    {
        return std::make_unique<RunningTavlen>(tavlenEnvironment());
    }

    static bool needsMicrophone()
    {
        return qstrcmp(QTest::currentTestFunction(), withoutMicrophone) != 0;
    }

    static QString activeWindow()
    {
        return DesktopTest::run(u"xdotool"_qs, { u"getactivewindow"_qs }).trimmed();
    }

    // The window manager's close (openbox binds Alt+F4), as a user closes the window.
    static void closeWindow(const QString &window)
    {
        DesktopTest::run(u"xdotool"_qs,
            { u"windowactivate"_qs, u"--sync"_qs, window, u"key"_qs, u"--clearmodifiers"_qs, u"alt+F4"_qs });
    }

    // The root content is fixed at 900 by 640; the Help menu bar sits above it.
    static int menuBarHeightOf(const QString &window)
    {
        const QString geometry = DesktopTest::run(u"xdotool"_qs, { u"getwindowgeometry"_qs, window });
        const auto match = QRegularExpression(u"Geometry: (\\d+)x(\\d+)"_qs).match(geometry);
        if (!match.hasMatch() || match.captured(1).toInt() != 900) {
            return -1;
        }
        return match.captured(2).toInt() - 640;
    }

    void stopTavlen()
    {
        if (m_tavlen) {
            QVERIFY(m_tavlen->stop());
        }
        m_tavlen.reset();
    }

    // A read of the accessible tree waits on a process that may be busy starting, and one cut off
    // by its own bound reads as empty: the first read that holds decides. Not QTRY: it reads once
    // more after success, and counts its time in steps, however long each read takes.
    static constexpr int treeReadTimeoutMs = 30000;

    // A second start must hand over and end on its own.
    void startSecondAndExpectHandOver() const
    {
        auto second = startTavlen();
        QVERIFY(second->process().waitForStarted());
        QVERIFY2(second->process().waitForFinished(15000), "the second start did not end");
        QCOMPARE(second->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->process().exitCode(), 0);
    }

private Q_SLOTS:
    // A start of the binary costs seconds of processor time, on a busy machine many times that:
    // the tests share the running one unless they need another environment or it has ended.
    void init()
    {
        if (m_tavlen && m_tavlen->isRunning() && m_tavlenHasMicrophone == needsMicrophone()
            && !m_tavlen->visibleWindow().isEmpty()) {
            return;
        }
        stopTavlen();
        m_tavlenHasMicrophone = needsMicrophone();
        m_tavlen = startTavlen();
        m_window = m_tavlen->waitForMainWindow();
        QVERIFY2(!m_window.isEmpty(),
            qPrintable(u"no window; tavlen %1 (exit code %2)"_qs
                           .arg(m_tavlen->process().state() == QProcess::Running ? u"running"_qs : u"ended"_qs)
                           .arg(m_tavlen->process().exitCode())));
    }

    void cleanup()
    {
        // One that a failed test left in doubt is not handed on.
        if (QTest::currentTestFailed()) {
            stopTavlen();
        }
    }

    // Ended as a logout ends it.
    void cleanupTestCase()
    {
        stopTavlen();
    }

    void mainWindowShowsTheSidebar()
    {
        const int menuBar = menuBarHeightOf(m_window);
        QVERIFY2(menuBar > 10 && menuBar < 60, qPrintable(QString::number(menuBar)));

        // The rows as a screen reader reads them.
        // One read of the tree can miss a row the view is still making: wait for them all.
        const QStringList rows = { u"Home"_qs, u"Settings"_qs, u"AI & Models"_qs, u"Prompts"_qs, u"Dictionary"_qs,
            u"Game Play"_qs, u"Help"_qs, u"Account"_qs };
        QString names;
        QStringList missing;
        const auto listsEveryRow = [&] {
            names = m_tavlen->names();
            missing.clear();
            for (const QString &row : rows) {
                if (!names.contains(u"list item\t"_qs + row) && !names.contains(u"\t"_qs + row + u"\n"_qs)) {
                    missing << row;
                }
            }
            return missing.isEmpty();
        };
        QVERIFY2(DesktopTest::waitFor(listsEveryRow, treeReadTimeoutMs),
            qPrintable(missing.join(u", "_qs) + u" missing from:\n"_qs + names));
        QVERIFY2(names.contains(u"list item\tHome"_qs), qPrintable(names));
        QVERIFY2(!names.contains(u"How to Use"_qs), qPrintable(names));

        // The first frame can take a while under ASan: wait for the selected row's colour.
        QImage shot;
        const auto content = [&] {
            const QImage whole = QGuiApplication::primaryScreen()->grabWindow(m_window.toULongLong()).toImage();
            whole.save(QDir::temp().filePath(u"tavlen-main-window-sidebar.png"_qs));
            return whole.copy(0, menuBar, 900, 640);
        };
        QTRY_VERIFY_WITH_TIMEOUT((shot = content()).pixelColor(200, 95).blue() > 200, 10000);
        QCOMPARE(shot.size(), QSize(900, 640));
        // The selected "Home" row is drawn in the accent colour; the sidebar is greyer than the page.
        const QColor selectedRow = shot.pixelColor(200, 95);
        QVERIFY2(selectedRow.blue() > 200 && selectedRow.red() < 60, qPrintable(selectedRow.name()));
        const QColor sidebar = shot.pixelColor(120, 400);
        const QColor page = shot.pixelColor(600, 400);
        QVERIFY2(sidebar.lightness() < page.lightness() && sidebar.lightness() > 200,
            qPrintable(sidebar.name() + u" / "_qs + page.name()));
    }

    // A fresh profile holds the dictation shortcut as Super+F5: another client cannot take it,
    // while plain F5 stays free for the applications.
    void dictationShortcutIsHeld_data()
    {
        QTest::addColumn<QString>("modifiers");
        QTest::addColumn<bool>("free");
        QTest::newRow("super F5 is held") << u"0x40"_qs << false;
        QTest::newRow("F5 with any modifiers is held") << u"0x8000"_qs << false;
        QTest::newRow("plain F5 stays free") << u"0"_qs << true;
    }
    void dictationShortcutIsHeld()
    {
        QFETCH(QString, modifiers);
        QFETCH(bool, free);
        QProcess holder;
        holder.start(TestPaths::binaryDir() + u"/tests/desktop/x11grabholder"_qs, { u"0xffc2"_qs, modifiers });
        QVERIFY(holder.waitForStarted());
        if (free) {
            QVERIFY(holder.waitForReadyRead(5000));
            QVERIFY(holder.readAllStandardOutput().contains("grabbed"));
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(5000));
            QCOMPARE(holder.exitCode(), 0);
        } else {
            QVERIFY2(holder.waitForFinished(10000), "the second client got the keys");
            QCOMPARE(holder.exitCode(), 1);
            QVERIFY(holder.readAllStandardError().contains("grab failed"));
        }
        // The stored form stays the platform-neutral one: F5 (96) with the fn bit.
        QSettings stored(TavlenBinary::settingsFile(m_config.path()), QSettings::IniFormat);
        QCOMPARE(stored.value(u"KeyboardShortcuts_startVoiceRecording"_qs).toString(),
            u"{\"carbonKeyCode\":96,\"carbonModifiers\":131072}"_qs);
    }

    void servicesProviderAnswersOnTheSessionBus()
    {
        // A real round trip: an empty selection is refused with the provider's text.
        QDBusMessage call = QDBusMessage::createMethodCall(u"app.tavlen.Tavlen"_qs, u"/app/tavlen/Tavlen/Services"_qs,
            u"app.tavlen.Tavlen.Services"_qs, u"EnhanceSelectedText"_qs);
        call << QString();
        QDBusMessage reply;
        QTRY_VERIFY_WITH_TIMEOUT(
            (reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000)).type() == QDBusMessage::ErrorMessage
                && reply.errorName() == u"app.tavlen.Tavlen.Services.Error.NoText"_qs,
            10000);
        QCOMPARE(reply.errorMessage(), u"No text selected"_qs);
    }

    void secondStartRaisesTheFirst()
    {
        QProcess other;
        other.start(u"/usr/bin/python3"_qs, { TestPaths::fixture(u"targets/gtk_entry.py"_qs), u"Other Window"_qs });
        QVERIFY(other.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(other.peek(64).contains("ready"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(activeWindow() != m_window, 5000);

        startSecondAndExpectHandOver();
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), m_window, 5000);
        QCOMPARE(m_tavlen->process().state(), QProcess::Running);

        other.terminate();
        other.waitForFinished(5000);
    }

    void closingTheWindowKeepsTavlenRunning()
    {
        // On a loaded desktop the synthetic chord is at times lost before the window manager
        // sees it (the window stays active and untouched): the user presses it again.
        for (int attempt = 0; attempt < 4 && (attempt == 0 || !m_tavlen->visibleWindow().isEmpty()); ++attempt) {
            closeWindow(m_window);
            DesktopTest::waitFor(
                [this] {
                    return m_tavlen->visibleWindow().isEmpty();
                },
                6000);
        }
        QVERIFY2(m_tavlen->visibleWindow().isEmpty(), "the window is still shown");
        // Its pages go with the window, which it still lists: once it answers so, it has handled
        // the close, and runs on.
        QString names;
        const auto pagesReleased = [&] {
            names = m_tavlen->names();
            return names.contains(u"frame\tTavlen\n"_qs) && !names.contains(u"list item\tHome"_qs);
        };
        QVERIFY2(DesktopTest::waitFor(pagesReleased, treeReadTimeoutMs), qPrintable(names));
        QCOMPARE(m_tavlen->process().state(), QProcess::Running);

        // Starting Tavlen again brings the window back (a closed QWindow gets a new X window).
        startSecondAndExpectHandOver();
        // A new X window and its first frame: slow under ASan on a loaded desktop.
        QTRY_VERIFY_WITH_TIMEOUT(!(m_window = m_tavlen->visibleWindow()).isEmpty(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), m_window, 5000);
        const int menuBar = menuBarHeightOf(m_window);
        QVERIFY2(menuBar > 10 && menuBar < 60, qPrintable(QString::number(menuBar)));
        // The pages, released while the window was closed, are built again.
        const auto pagesBuilt = [&] {
            return (names = m_tavlen->names()).contains(u"list item\tHome"_qs);
        };
        QVERIFY2(DesktopTest::waitFor(pagesBuilt, treeReadTimeoutMs), qPrintable(names));

        // The user ends it with the quit shortcut.
        DesktopTest::run(u"xdotool"_qs, { u"key"_qs, u"--clearmodifiers"_qs, u"ctrl+q"_qs });
        QVERIFY(m_tavlen->process().waitForFinished(10000));
        QCOMPARE(m_tavlen->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_tavlen->process().exitCode(), 0);
    }

    // Started where no audio server answers, the binary lists no microphone: its window shows
    // the permission screen instead of the sidebar.
    void permissionScreenForMissingMicrophone()
    {
        const int menuBar = menuBarHeightOf(m_window);
        QVERIFY2(menuBar > 10 && menuBar < 60, qPrintable(QString::number(menuBar)));

        QString names;
        const auto showsPermissions = [&] {
            return (names = m_tavlen->names()).contains(u"Set up Tavlen on your computer"_qs);
        };
        QVERIFY2(DesktopTest::waitFor(showsPermissions, treeReadTimeoutMs), qPrintable(names));
        QVERIFY2(names.contains(u"Allow Tavlen to use your microphone"_qs), qPrintable(names));
        for (const QString &row : { u"Home"_qs, u"Settings"_qs, u"Dictionary"_qs, u"Game Play"_qs, u"Account"_qs }) {
            QVERIFY2(!names.contains(u"list item\t"_qs + row), qPrintable(row + u" shown in:\n"_qs + names));
        }

        // White permission cards on the window's grey, and no accent-coloured sidebar row.
        QImage shot;
        const auto content = [&] {
            const QImage whole = QGuiApplication::primaryScreen()->grabWindow(m_window.toULongLong()).toImage();
            whole.save(QDir::temp().filePath(u"tavlen-permission-screen.png"_qs));
            return whole.copy(0, menuBar, 900, 640);
        };
        QTRY_VERIFY_WITH_TIMEOUT((shot = content()).pixelColor(450, 320) == QColor(Qt::white), 10000);
        QCOMPARE(shot.size(), QSize(900, 640));
        QCOMPARE(shot.pixelColor(20, 20), QColor(u"#ececec"_qs));
        QCOMPARE(shot.pixelColor(20, 620), QColor(u"#ececec"_qs));
        const QColor noRow = shot.pixelColor(200, 95);
        QVERIFY2(qAbs(noRow.blue() - noRow.red()) < 20, qPrintable(noRow.name()));
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestAppWindow, QGuiApplication)
#include "tst_appwindow.moc"
