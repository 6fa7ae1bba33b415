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
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void statusFollowsTheEntry_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<int>("status");
        QTest::newRow("no file") << QByteArray() << int(LoginItemService::Status::notRegistered);
        QTest::newRow("plain entry") << QByteArray("[Desktop Entry]\nType=Application\nExec=tavlen\n")
                                     << int(LoginItemService::Status::enabled);
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nHidden=true\n") << int(LoginItemService::Status::disabled);
        QTest::newRow("gnome disabled") << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n")
                                        << int(LoginItemService::Status::disabled);
    }
    void statusFollowsTheEntry()
    {
        QFETCH(QByteArray, entry);
        QFETCH(int, status);
        XdgAutostartLoginItem item(u"tavlen-test"_qs, u"/usr/bin/tavlen"_qs);
        QFile::remove(item.entryPath());
        if (!entry.isEmpty()) {
            QDir().mkpath(m_config.filePath(u"autostart"_qs));
            QFile file(item.entryPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(entry);
        }
        QCOMPARE(int(item.status()), status);
    }

    void registerWritesAnEnabledEntry()
    {
        XdgAutostartLoginItem item(u"tavlen-test"_qs, u"/opt/tavlen/bin/tavlen"_qs);
        QFile::remove(item.entryPath());
        QVERIFY(item.registerApplication());
        QCOMPARE(item.status(), LoginItemService::Status::enabled);
        QFile file(item.entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("Exec=/opt/tavlen/bin/tavlen\n"));
    }
};

QTEST_GUILESS_MAIN(TestXdgAutostartLoginItem)
#include "tst_xdgautostartloginitem.moc"
