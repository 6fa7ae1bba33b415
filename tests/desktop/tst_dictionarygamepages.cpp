// The dictionary page and the comparison game in the real tavlen binary on the test desktop,
// read and pressed over AT-SPI: an import through the real file dialog, a sentence recorded
// for one player through the virtual microphone and PocketSphinx, and the Record buttons
// while a shortcut dictation runs.
#include "pages/comparisongame.h"
#include "tavlenprofile.h"
#include "text/dictionarymanager.h"
#include "texttarget.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

class TestDictionaryGamePages : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<RunningTavlen> m_tavlen;
    QString m_documents;

    // A user who has granted the permissions and seen the onboarding, offline; the documents
    // folder (where the file dialogs open) is a folder of the test's own.
    void startTavlen()
    {
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        {
            TavlenProfile profile(m_config->path());
            profile.settings().setOfflineModeEnabled(true);
            profile.skipFirstRun();
            QVERIFY(profile.save());
        }
        m_documents = m_config->filePath(u"Documents"_qs);
        QVERIFY(QDir().mkpath(m_documents));
        QFile dirs(m_config->filePath(u"user-dirs.dirs"_qs));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(m_documents) + "\"\n");
        dirs.close();

        m_tavlen = std::make_unique<RunningTavlen>(TavlenBinary::environment(m_config->path()));
        QVERIFY2(!m_tavlen->waitForMainWindow().isEmpty(), "tavlen showed no window");
    }

    // The value after "<prefix>" of the first label that starts with it.
    QString labelAfter(const QString &prefix) const
    {
        for (const QString &line : m_tavlen->names().split(u'\n')) {
            if (line.startsWith(u"label\t"_qs + prefix)) {
                return line.mid(6 + prefix.size());
            }
        }
        return {};
    }
    void openPage(const QString &row, const QString &heading)
    {
        QVERIFY(m_tavlen->shows(u"list item\t"_qs + row, 20000));
        QVERIFY(m_tavlen->press(row));
        QVERIFY2(m_tavlen->shows(u"heading\t"_qs + heading, 10000), qPrintable(m_tavlen->names()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(DesktopTest::requireDictationPeers(), 0);
    }

    void cleanup()
    {
        if (m_tavlen) {
            m_tavlen->stop();
        }
        m_tavlen.reset();
        m_config.reset();
    }

    void importThroughTheRealDialog()
    {
        startTavlen();
        const QString file = m_documents + u"/three-entries.json"_qs;
        QVERIFY(QFile::copy(TestPaths::fixture(u"dictionary/three-entries.json"_qs), file));
        openPage(u"Dictionary"_qs, u"Voice Dictionary"_qs);
        QVERIFY(m_tavlen->press(u"Import"_qs));
        QVERIFY2(m_tavlen->shows(u"dialog\tImport Dictionary"_qs, 10000), qPrintable(m_tavlen->names()));
        // The dialog lists the documents folder; a double click on the file opens it.
        QString center;
        QVERIFY(DesktopTest::waitFor(
            [&] {
                center = m_tavlen->control(u"center"_qs, u"three-entries.json"_qs).value_or(QString());
                return !center.isEmpty();
            },
            10000));
        const QStringList xy = center.split(u' ');
        QCOMPARE(xy.size(), 2);
        QVERIFY(DesktopTest::xdotool(
            { u"mousemove"_qs, xy[0], xy[1], u"click"_qs, u"--repeat"_qs, u"2"_qs, u"--delay"_qs, u"80"_qs, u"1"_qs }));
        QVERIFY2(m_tavlen->shows(u"label\tImported 3 new entries."_qs, 10000), qPrintable(m_tavlen->names()));
        // Imported texts show as they are: the markup is text, not formatting.
        QVERIFY2(m_tavlen->shows(u"label\t<b>sig</b>"_qs, 10000), qPrintable(m_tavlen->names()));
        QVERIFY(m_tavlen->names().contains(u"label\t<img src=\"http://127.0.0.1:9/x.png\">\n"_qs));

        QVERIFY(m_tavlen->stop());
        QSettings store(TavlenBinary::settingsFile(m_config->path()), QSettings::IniFormat);
        DictionaryManager dictionary(&store, [] {
            return QString();
        });
        QStringList triggers;
        for (const DictionaryEntry &entry : dictionary.entries()) {
            triggers << entry.trigger;
        }
        QVERIFY2(triggers.contains(u"btw"_qs) && triggers.contains(u"asap"_qs) && triggers.contains(u"<b>sig</b>"_qs),
            qPrintable(triggers.join(u", "_qs)));
    }

    void sentenceRecordedForOnePlayer()
    {
        startTavlen();
        openPage(u"Game Play"_qs, u"Game Play"_qs);
        QVERIFY(m_tavlen->press(u"Player 2 Record"_qs));
        QVERIFY2(m_tavlen->shows(u"push button\tPlayer 2 Stop"_qs, 10000), qPrintable(m_tavlen->names()));
        QTest::qWait(300); // the capture reaches its active state

        QVERIFY(DesktopTest::playSpeech(u"fox.wav"_qs));
        QTest::qWait(3000); // the capture on this desktop lags up to 2 s behind the speaker
        QVERIFY(m_tavlen->press(u"Player 2 Stop"_qs));
        QVERIFY2(m_tavlen->shows(u"push button\tPlayer 2 Record"_qs, 10000), qPrintable(m_tavlen->names()));
        QTest::qWait(500);

        const QString transcript = labelAfter(u"Player 2 result: "_qs);
        QVERIFY2(!transcript.isEmpty() && transcript != u"No transcription yet"_qs, qPrintable(m_tavlen->names()));
        int keyWords = 0;
        const QStringList words = transcript.split(u' ', Qt::SkipEmptyParts);
        for (const QString &word : { u"quick"_qs, u"brown"_qs, u"fox"_qs, u"lazy"_qs, u"dog"_qs }) {
            keyWords += words.contains(word);
        }
        QVERIFY2(keyWords >= 3, qPrintable(transcript));
        const QString accuracy = labelAfter(u"Player 2 Accuracy: "_qs);
        QCOMPARE(accuracy, ComparisonGame::accuracyText(ComparisonGame::defaultPhrases.first(), transcript));
        QVERIFY2(ComparisonGame::calculateAccuracy(ComparisonGame::defaultPhrases.first(), transcript) >= 50.0,
            qPrintable(accuracy));
        // The other player recorded nothing.
        QCOMPARE(labelAfter(u"Player 1 result: "_qs), u"No transcription yet"_qs);
        QCOMPARE(labelAfter(u"Winner: "_qs), u"Player 2"_qs);
    }

    // The game and a shortcut dictation share the one recogniser: while the dictation runs,
    // neither player can start.
    void recordIsDisabledDuringAShortcutDictation()
    {
        startTavlen();
        openPage(u"Game Play"_qs, u"Game Play"_qs);
        QCOMPARE(m_tavlen->control(u"description"_qs, u"Player 1 Record"_qs).value_or(u"<none>"_qs), QString());

        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen game target"_qs);
        QVERIFY2(target.focusField(), qPrintable(target.errors()));

        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+F5"_qs }));
        // Qt 6.4 puts no disabled state on the bus for Qt Quick items; the description says it.
        const QString unavailable = u"Unavailable while a dictation is running"_qs;
        const bool disabled = DesktopTest::waitFor(
            [&] {
                return m_tavlen->control(u"description"_qs, u"Player 1 Record"_qs) == unavailable
                    && m_tavlen->control(u"description"_qs, u"Player 2 Record"_qs) == unavailable;
            },
            10000);
        QVERIFY2(disabled, qPrintable(m_tavlen->names()));
        // A press that reaches the button anyway starts nothing.
        m_tavlen->press(u"Player 1 Record"_qs);
        QTest::qWait(500);
        QVERIFY(!m_tavlen->names().contains(u"push button\tPlayer 1 Stop\n"_qs));

        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+F5"_qs }));
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return m_tavlen->control(u"description"_qs, u"Player 1 Record"_qs).value_or(u"<none>"_qs).isEmpty();
            },
            15000));
        QCOMPARE(m_tavlen->control(u"description"_qs, u"Player 2 Record"_qs).value_or(u"<none>"_qs), QString());
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestDictionaryGamePages, QGuiApplication)
#include "tst_dictionarygamepages.moc"
