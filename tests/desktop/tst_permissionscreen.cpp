// The real tavlen binary on the test desktop with a permission missing: a fresh profile shows
// the permission screen, and its "Allow" buttons, pressed over AT-SPI as a screen reader user
// presses them, lead on to the main window.
#include "desktoptest.h"
#include "tavlenbinary.h"
#include "testpaths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace
{
// Each of these texts is matched as a substring of the names that RunningTavlen::names() returns,
// which is what a screen reader reads.
const QString screenTitle = u"Set up Tavlen on your computer"_qs;
const QString accessibilityCard = u"Allow Tavlen to insert spoken words"_qs;
const QString microphoneCard = u"Allow Tavlen to use your microphone"_qs;
const QString noMicrophoneReason
    = u"No microphone found. Connect or switch on a microphone, then press Allow again."_qs;
// The role and the name are joined by a tab. This row appears only once the main window's list is
// shown, so its presence means the permission screen has been left.
const QString mainWindowRow = u"list item\tHome"_qs;

// Builds a Properties call on the a11y bus for org.a11y.Status IsEnabled. A Get call is complete
// as built; a Set call needs the new value appended afterwards.
QDBusMessage a11yStatusCall(const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.a11y.Bus"_qs, u"/org/a11y/bus"_qs, u"org.freedesktop.DBus.Properties"_qs, method);
    call << u"org.a11y.Status"_qs << u"IsEnabled"_qs;
    return call;
}

// Properties.Set takes a variant, so the bool is wrapped in a QDBusVariant. Returns true only when
// a reply (not an error) arrives within 5 s.
bool setAccessibilityEnabled(bool enabled)
{
    QDBusMessage call = a11yStatusCall(u"Set"_qs);
    call << QVariant::fromValue(QDBusVariant(enabled));
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

// A timeout, an error reply or an empty argument list all read as false, so any failure to ask
// counts as accessibility being off.
bool accessibilityEnabled()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(a11yStatusCall(u"Get"_qs), QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

QString pactl(const QStringList &arguments, int *exitCode = nullptr)
{
    // Waits at most 10 s for pactl; the exit code is written only when a pointer is given.
    return DesktopTest::run(u"pactl"_qs, arguments, 10000, exitCode);
}

// The module index of the test desktop's microphone (a remapped monitor), or empty.
QString microphoneModule()
{
    // Each line of `pactl list short modules` is tab-separated. Field 0 is the module index that
    // unload-module takes.
    for (const QString &line : pactl({ u"list"_qs, u"short"_qs, u"modules"_qs }).split(u'\n')) {
        if (line.contains(u"module-remap-source"_qs) && line.contains(u"source_name=virtualmic"_qs)) {
            return line.section(u'\t', 0, 0);
        }
    }
    return {};
}

// Both pactl calls run even if the first one fails. The result is true only when both exit with 0.
bool addMicrophone()
{
    int code = -1;
    pactl({ u"load-module"_qs, u"module-remap-source"_qs, u"source_name=virtualmic"_qs, u"master=speaker.monitor"_qs,
              u"source_properties=device.description=TavlenMicrophone"_qs },
        &code);
    int defaultCode = -1;
    pactl({ u"set-default-source"_qs, u"virtualmic"_qs }, &defaultCode);
    return code == 0 && defaultCode == 0;
}
}

class TestPermissionScreen : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;
    std::unique_ptr<RunningTavlen> m_tavlen;
    bool m_microphoneRemoved = false;

    // Each call starts a new binary on the profile in m_config. That profile was emptied by
    // init(), so the permission screen is expected rather than the main window.
    void startOnThePermissionScreen()
    {
        m_tavlen = std::make_unique<RunningTavlen>(TavlenBinary::environment(m_config.path()));
        QVERIFY2(!m_tavlen->waitForMainWindow().isEmpty(), "no window");
        QString shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = m_tavlen->names()).contains(screenTitle), 20000);
        QVERIFY2(shown.contains(accessibilityCard) && shown.contains(microphoneCard), qPrintable(shown));
        QVERIFY2(!shown.contains(mainWindowRow), qPrintable(shown));
        QVERIFY2(!shown.contains(noMicrophoneReason), qPrintable(shown));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Unless the test desktop's microphone module is loaded, the comparison fails and no test
        // runs.
        QCOMPARE(DesktopTest::requireComponent(!microphoneModule().isEmpty(), u"the test desktop's microphone"_qs), 0);
    }

    void init()
    {
        QVERIFY(m_config.isValid());
        // Without the settings file, hasCompletedPermissions is unset, so every test starts from
        // the permission screen.
        QFile::remove(TavlenBinary::settingsFile(m_config.path()));
    }

    void cleanup()
    {
        // The binary is stopped before the pointer is dropped, so no instance outlives the test.
        if (m_tavlen) {
            m_tavlen->stop();
        }
        m_tavlen.reset();
        // The desktop as the other tests expect it.
        setAccessibilityEnabled(true);
        // The microphone is re-added only if this test unloaded it and it is still missing, which
        // avoids loading a second virtualmic.
        if (m_microphoneRemoved && microphoneModule().isEmpty()) {
            addMicrophone();
        }
        m_microphoneRemoved = false;
    }

    void allowSwitchesAccessibilityOnAndLeadsToTheMainWindow()
    {
        // Switching accessibility off first leaves the press something to switch on, which the
        // check at the next step then sees.
        QVERIFY(setAccessibilityEnabled(false));
        QVERIFY(!accessibilityEnabled());
        startOnThePermissionScreen();

        QVERIFY2(m_tavlen->press(u"Allow"_qs, accessibilityCard), qPrintable(m_tavlen->names()));
        QTRY_VERIFY_WITH_TIMEOUT(accessibilityEnabled(), 10000);
        // Granting the last missing permission leaves the screen for the main window at once.
        QString shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = m_tavlen->names()).contains(mainWindowRow), 15000);
        QVERIFY2(!shown.contains(screenTitle), qPrintable(shown));
        // A new QSettings is built on each retry, so it reads what the binary has written since
        // the last try.
        QTRY_COMPARE_WITH_TIMEOUT(QSettings(TavlenBinary::settingsFile(m_config.path()), QSettings::IniFormat)
                                      .value(u"hasCompletedPermissions"_qs)
                                      .toString(),
            u"true"_qs, 5000);
    }

    void microphoneCardSaysWhyUntilASourceIsAdded()
    {
        // initTestCase has already ensured this module exists, so the index is not empty.
        const QString module = microphoneModule();
        int code = -1;
        pactl({ u"unload-module"_qs, module }, &code);
        QCOMPARE(code, 0);
        // The flag is set before any check can fail, so cleanup() restores the microphone in every
        // case.
        m_microphoneRemoved = true;
        startOnThePermissionScreen();

        QVERIFY2(m_tavlen->press(u"Allow"_qs, microphoneCard), qPrintable(m_tavlen->names()));
        QString shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = m_tavlen->names()).contains(noMicrophoneReason), 15000);
        QVERIFY2(shown.contains(screenTitle), qPrintable(shown));

        // A microphone is switched on; "Allow" now finds it and the screen goes on.
        QVERIFY(addMicrophone());
        // The server's change notice may reach Tavlen just after a press: the user presses again.
        const bool reached = DesktopTest::waitFor(
            [&] {
                // Each round reads the names once; when the main window is not yet shown, it
                // presses Allow again and waits 1 s before the next round.
                if ((shown = m_tavlen->names()).contains(mainWindowRow)) {
                    return true;
                }
                m_tavlen->press(u"Allow"_qs, microphoneCard);
                QTest::qWait(1000);
                return false;
            },
            20000);
        // `shown` holds the last names read, so the failure message prints what was on screen at
        // the end.
        QVERIFY2(reached, qPrintable(shown));
        QVERIFY2(!shown.contains(noMicrophoneReason), qPrintable(shown));
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestPermissionScreen, QGuiApplication)
#include "tst_permissionscreen.moc"
