// "Grant Permission" checks again through the dictation controller and, when the permission is
// still missing, names the reason the permission screen gives for the same missing part.
#include "dictation/session/audiomanager.h"
#include "fakes/fakeaudioinputservice.h"
#include "fakes/fakefrontmostapplicationservice.h"
#include "fakes/fakeglobalshortcutservice.h"
#include "fakes/fakeidentityservice.h"
#include "fakes/fakespeechrecognizer.h"
#include "pages/speechpermissioncheck.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestSpeechPermissionCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives whether a microphone is present and whether the speech model loads, plus the
    // exact reason text expected afterwards.
    void reasonFollowsWhatIsMissing_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("speech");
        QTest::addColumn<QString>("reason");
        // The page's button is "Grant Permission", so that is what the text names.
        const QString noMicrophone
            = u"No microphone found. Connect or switch on a microphone, then press Grant Permission again."_qs;
        QTest::newRow("no microphone") << false << true << noMicrophone;
        // With both missing the microphone reason alone is given, so the microphone is checked
        // first.
        QTest::newRow("no microphone, no model") << false << false << noMicrophone;
        QTest::newRow("the speech model does not load")
            << true << false
            << u"The speech model could not be loaded. Install the pocketsphinx-en-us package, then press Grant "
               "Permission again."_qs;
        // Once both are present, no reason is shown.
        QTest::newRow("granted: nothing to say") << true << true << QString();
    }
    void reasonFollowsWhatIsMissing()
    {
        QFETCH(bool, microphone);
        QFETCH(bool, speech);
        QFETCH(QString, reason);
        // A fresh temporary directory keeps each row's settings file apart from every other run.
        QTemporaryDir dir;
        QSettings store(dir.filePath(u"Tavlen.ini"_qs), QSettings::IniFormat);
        FakeAudioInputService audio;
        FakeSpeechRecognizer recognizer;
        FakeGlobalShortcutService shortcuts(&store);
        FakeFrontmostApplicationService frontmost;
        FakeIdentityService identity;
        // Both parts start missing, so the manager's first check ends unauthorized.
        audio.hasDevice = false;
        recognizer.authorized = false;
        AudioManager manager({ .audio = &audio,
            .recognizer = &recognizer,
            .shortcuts = &shortcuts,
            .frontmost = &frontmost,
            .identity = &identity });
        // The first authorization check finishes asynchronously, so the wait is needed before the
        // check object is built.
        QTRY_VERIFY(manager.hasInitializedAuthorizationStatus());

        SpeechPermissionCheck check(&manager);
        QCOMPARE(check.reasonText(), QString()); // nothing said before the user asks
        // The flags change only after that first check, so only the re-check started by grant()
        // can see them.
        audio.hasDevice = microphone;
        recognizer.authorized = speech;
        check.grant();
        // grant() checks asynchronously; reasonText is read only once checking has gone false.
        QTRY_VERIFY(!check.checking());
        QCOMPARE(manager.isAuthorized(), microphone && speech);
        QCOMPARE(check.reasonText(), reason);
    }
};

QTEST_MAIN(TestSpeechPermissionCheck)
#include "tst_speechpermissioncheck.moc"
