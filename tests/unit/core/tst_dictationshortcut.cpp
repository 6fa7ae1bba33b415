/*
 * Checks DictationShortcut against a fake global shortcut service whose takenByOthers list marks
 * shortcuts that another program holds. Each row first registers the dictation shortcut on a taken
 * key, so taken() is true and both notices name it. The row then changes the service, and the test
 * checks taken(), the text of both notices and whether takenChanged fired.
 */
#include "core/dictationshortcut.h"
#include "core/shortcutname.h"
#include "fakes/fakeglobalshortcutservice.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// What the views say while another program holds the dictation shortcut: a notice that names it
// and says another can be chosen, gone as soon as the shortcut is ours or no longer that one.
class TestDictationShortcut : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The notices name this shortcut "Super + F5" and m_controlSpace "Ctrl + Space", as the
    // expected texts below show.
    const KeyboardShortcut m_fnF5 { 96, KeyboardShortcut::Function };
    const KeyboardShortcut m_controlSpace { 49, KeyboardShortcut::Control };

private Q_SLOTS:
    void noticeFollowsTheGrab_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("shownShortcut"); // named in the notice; empty: no notice
        QTest::newRow("still taken") << QString() << u"Super + F5"_qs;
        QTest::newRow("the other program lets go") << u"free"_qs << QString();
        QTest::newRow("a free shortcut chosen") << u"free shortcut"_qs << QString();
        QTest::newRow("another taken shortcut chosen") << u"taken shortcut"_qs << u"Ctrl + Space"_qs;
        QTest::newRow("shortcut cleared") << u"clear"_qs << QString();
        QTest::newRow("grabs suspended while recording a new one") << u"suspend"_qs << QString();
    }
    void noticeFollowsTheGrab()
    {
        QFETCH(QString, then);
        QFETCH(QString, shownShortcut);
        // Each row gets its own INI file, named from the data tag with spaces turned into
        // underscores, so one row's registrations do not reach the next.
        QSettings store(
            m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_')), QSettings::IniFormat);
        FakeGlobalShortcutService service(&store);
        service.takenByOthers = { m_fnF5 };
        const QString &name = startVoiceRecording().name;
        // The shortcut is registered on a taken key before DictationShortcut exists, so it must
        // report the grab from construction.
        service.registerShortcut(name, m_fnF5);
        DictationShortcut shortcut(&service);
        QVERIFY(shortcut.taken());
        QCOMPARE(shortcut.takenNotice(), u"Another program is using Super + F5. Choose another shortcut below."_qs);
        QCOMPARE(shortcut.takenNoticeElsewhere(),
            u"Another program is using Super + F5. Choose another shortcut in Settings."_qs);
        QSignalSpy changed(&shortcut, &DictationShortcut::takenChanged);

        if (then == u"free"_qs) {
            service.takenByOthers.clear();
            // Nothing tells the service when the other program lets go; it finds out on a retry,
            // so the test waits up to three retry periods.
            QTRY_VERIFY_WITH_TIMEOUT(!shortcut.taken(), 3 * GlobalShortcutService::takenRetryMs);
        } else if (then == u"free shortcut"_qs) {
            service.setShortcut(m_controlSpace, name);
        } else if (then == u"taken shortcut"_qs) {
            // The new shortcut is marked taken before it is set, so the grab fails at once and the
            // notice switches to "Ctrl + Space".
            service.takenByOthers = { m_controlSpace };
            service.setShortcut(m_controlSpace, name);
        } else if (then == u"clear"_qs) {
            service.setShortcut(std::nullopt, name);
        } else if (then == u"suspend"_qs) {
            // Suspending grabs clears the notice even though Super + F5 is still held elsewhere.
            service.setGrabsSuspended(true);
        }
        QCOMPARE(shortcut.taken(), !shownShortcut.isEmpty());
        if (shownShortcut.isEmpty()) {
            QCOMPARE(shortcut.takenNotice(), QString());
            QCOMPARE(shortcut.takenNoticeElsewhere(), QString());
            QVERIFY(changed.count() >= 1);
        } else {
            QCOMPARE(shortcut.takenNotice(),
                u"Another program is using %1. Choose another shortcut below."_qs.arg(shownShortcut));
            QCOMPARE(shortcut.takenNoticeElsewhere(),
                u"Another program is using %1. Choose another shortcut in Settings."_qs.arg(shownShortcut));
            // The "still taken" row changes nothing and expects no signal; the "taken shortcut"
            // row stays taken yet must still signal, because the notice now names a different
            // shortcut.
            QCOMPARE(changed.count() >= 1, !then.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestDictationShortcut)
#include "tst_dictationshortcut.moc"
