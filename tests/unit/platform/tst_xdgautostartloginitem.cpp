/*
 * Tests the XDG autostart login item against a private config home: XDG_CONFIG_HOME points at a
 * temporary directory for the whole run, and the tests expect entryPath() to lie in its autostart
 * folder. Each test removes the entry first, then either writes desktop-entry text by hand and
 * checks status(), or calls registerApplication() and inspects what was written. The last test
 * runs the written entry through GLib's desktop-entry launcher from python3 and waits for a marker
 * file, which proves that the Exec line starts programs in folders with blanks, per cent signs and
 * shell characters.
 */
#include "desktoptest.h"
#include "platform/linux/xdgautostartloginitem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestXdgAutostartLoginItem : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        // Qt Test calls initTestCase before the first test, so no item is built before the
        // variable is set.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void statusFollowsTheEntry_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<int>("status");
        // An empty entry means the file is only removed and never rewritten, so the item counts as
        // not registered.
        QTest::newRow("no file") << QByteArray() << int(LoginItemService::Status::notRegistered);
        QTest::newRow("plain entry") << QByteArray("[Desktop Entry]\nType=Application\nExec=tavlen\n")
                                     << int(LoginItemService::Status::enabled);
        // Hidden=true and X-GNOME-Autostart-enabled=false each make an existing file count as
        // disabled.
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nHidden=true\n")
                                << int(LoginItemService::Status::disabled);
        QTest::newRow("gnome disabled") << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n")
                                        << int(LoginItemService::Status::disabled);
    }
    void statusFollowsTheEntry()
    {
        QFETCH(QByteArray, entry);
        QFETCH(int, status);
        XdgAutostartLoginItem item(u"tavlen-test"_qs, u"/usr/bin/tavlen"_qs);
        // Every row uses the name tavlen-test and so the same path; removing the file first keeps
        // rows from seeing each other's entries.
        QFile::remove(item.entryPath());
        if (!entry.isEmpty()) {
            // The fresh temporary config home has no autostart folder, and opening the file would
            // fail without it.
            QDir().mkpath(m_config.filePath(u"autostart"_qs));
            QFile file(item.entryPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(entry);
        }
        // Compared as int because the data column holds the status as int.
        QCOMPARE(int(item.status()), status);
    }

    void registerWritesAnEnabledEntry()
    {
        XdgAutostartLoginItem item(u"tavlen-test"_qs, u"/opt/tavlen/bin/tavlen"_qs);
        QFile::remove(item.entryPath());
        // Removing the entry first makes registerApplication write from scratch; the path has no
        // special characters, so the Exec line is expected to carry it bare.
        QVERIFY(item.registerApplication());
        QCOMPARE(item.status(), LoginItemService::Status::enabled);
        QFile file(item.entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("Exec=/opt/tavlen/bin/tavlen\n"));
    }

    // The session must start the binary wherever it lies: the entry is read back and run by
    // GLib's desktop-entry launcher, as GNOME, Xfce and others start their login items.
    void execLineStartsAnyPath_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << u"bin"_qs;
        QTest::newRow("blank") << u"my apps"_qs;
        QTest::newRow("per cent sign") << u"100%u done"_qs;
        QTest::newRow("quote, dollar, backslash, backtick") << u"it's \"a\" $HOME \\ `x`"_qs;
    }
    void execLineStartsAnyPath()
    {
        QFETCH(QString, folder);
        const QString python = u"/usr/bin/python3"_qs;
        // Starts at 1 so that a probe which never sets the code counts as a missing module.
        int code = 1;
        DesktopTest::run(python,
            { u"-c"_qs, u"import gi; gi.require_version('Gio', '2.0'); from gi.repository import Gio"_qs }, 10000,
            &code);
        // A nonzero result from DesktopTest::requireComponent skips the test instead of failing it
        // when Gio cannot be imported.
        if (const int skip = DesktopTest::requireComponent(code == 0, u"python3-gi (GLib's launcher)"_qs); skip != 0) {
            QSKIP("GLib's desktop-entry launcher is not installed");
        }
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(folder));
        // The program sits inside the awkward folder, e.g. ".../100%u done/tavlen", where %u is a
        // field code in desktop entries.
        const QString program = dir.filePath(folder + u"/tavlen"_qs);
        const QString marker = dir.filePath(u"started"_qs);
        {
            QFile script(program);
            QVERIFY(script.open(QIODevice::WriteOnly));
            // The script takes the marker path from the environment, so that path never has to be
            // quoted inside the script.
            script.write("#!/bin/sh\necho started > \"$TAVLEN_TEST_MARKER\"\n");
        }
        // Without the owner execute bit the launcher could not start the script.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        XdgAutostartLoginItem item(u"tavlen-test"_qs, program);
        QFile::remove(item.entryPath());
        QVERIFY(item.registerApplication());
        // Set before the launch so python and the program it starts inherit the path; unset right
        // after so later tests do not see it.
        qputenv("TAVLEN_TEST_MARKER", marker.toUtf8());
        // Exits 0 only when the entry parses and launch() reports success, and 3 otherwise.
        const QString launch = u"import sys; from gi.repository import Gio; "
                               u"info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1]); "
                               u"sys.exit(0 if info and info.launch([], None) else 3)"_qs;
        DesktopTest::run(python, { u"-c"_qs, launch, item.entryPath() }, 10000, &code);
        qunsetenv("TAVLEN_TEST_MARKER");
        QCOMPARE(code, 0);
        // The launched program runs on its own, so QTRY polls for the marker; on failure the
        // message shows the entry text read back from disk.
        QTRY_VERIFY2(QFile::exists(marker), qPrintable(QString::fromUtf8([&] {
            QFile entry(item.entryPath());
            return entry.open(QIODevice::ReadOnly) ? entry.readAll() : QByteArray();
        }())));
    }
};

QTEST_GUILESS_MAIN(TestXdgAutostartLoginItem)
#include "tst_xdgautostartloginitem.moc"
