// The dictionary page and the comparison game in the real tavlen binary on the test desktop,
// read and pressed over AT-SPI: an import through the real file dialog, a sentence recorded
// for one player through the virtual microphone and PocketSphinx, and the Record buttons
// while a shortcut dictation runs.
#include "core/appstate.h"
#include "core/settingsmanager.h"
#include "fakes/fakeloginitemservice.h"
#include "pages/comparisongame.h"
#include "tavlenbinary.h"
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
    std::unique_ptr<QProcess> m_tavlen;
    QString m_documents;

    // A user who has granted the permissions and seen the onboarding, offline; the documents
    // folder (where the file dialogs open) is a folder of the test's own.
    void startTavlen()
    {
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        {
            QSettings store(TavlenBinary::settingsFile(m_config->path()), QSettings::IniFormat);
            FakeLoginItemService loginItems;
            SettingsManager settings(&store, &loginItems);
            settings.setOfflineModeEnabled(true);
            settings.setHasSeenOnboarding(true);
            AppState state(&store);
            state.setHasCompletedPermissions(true);
            store.sync();
            QCOMPARE(store.status(), QSettings::NoError);
        }
        m_documents = m_config->filePath(u"Documents"_qs);
        QVERIFY(QDir().mkpath(m_documents));
        QFile dirs(m_config->filePath(u"user-dirs.dirs"_qs));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(m_documents) + "\"\n");
        dirs.close();

        m_tavlen = TavlenBinary::start(TavlenBinary::environment(m_config->path()));
        QVERIFY(m_tavlen->waitForStarted());
        QVERIFY2(!TavlenBinary::waitForMainWindow(*m_tavlen).isEmpty(), "tavlen showed no window");
    }

    QString names() const
    {
        return TavlenBinary::accessibleNames(m_tavlen->processId());
    }
    bool waitForName(const QString &line, int timeoutMs = 10000) const
    {
        return DesktopTest::waitFor(
            [&] {
                return names().contains(line + u'\n');
            },
            timeoutMs);
    }
    QString control(const QString &command, const QString &name) const
    {
        int exitCode = -1;
        const QString output = DesktopTest::run(u"/usr/bin/python3"_qs,
            { TestPaths::fixture(u"atspi_control.py"_qs), QString::number(m_tavlen->processId()), command, name },
            10000, &exitCode);
        return exitCode == 0 ? output.trimmed() : u"<none>"_qs;
    }
    bool press(const QString &name) const
    {
        return control(u"press"_qs, name) != u"<none>"_qs;
    }
    // The value after "<prefix>" of the first label that starts with it.
    QString labelAfter(const QString &prefix) const
    {
        for (const QString &line : names().split(u'\n')) {
            if (line.startsWith(u"label\t"_qs + prefix)) {
                return line.mid(6 + prefix.size());
            }
        }
        return {};
    }
    void openPage(const QString &row, const QString &heading)
    {
        QVERIFY(waitForName(u"list item\t"_qs + row, 20000));
        QVERIFY(press(row));
        QVERIFY2(waitForName(u"heading\t"_qs + heading), qPrintable(names()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString &program : { u"xdotool"_qs, u"paplay"_qs }) {
            QCOMPARE(DesktopTest::requireComponent(!DesktopTest::run(u"which"_qs, { program }).isEmpty(), program), 0);
        }
        const QString source = DesktopTest::run(u"pactl"_qs, { u"get-default-source"_qs }).trimmed();
        QCOMPARE(DesktopTest::requireComponent(!source.isEmpty(), u"a PulseAudio input"_qs), 0);
    }

    void cleanup()
    {
        if (m_tavlen) {
            TavlenBinary::stop(*m_tavlen);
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
        QVERIFY(press(u"Import"_qs));
        QVERIFY2(waitForName(u"dialog\tImport Dictionary"_qs), qPrintable(names()));
        // The dialog lists the documents folder; a double click on the file opens it.
        QString center;
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return (center = control(u"center"_qs, u"three-entries.json"_qs)) != u"<none>"_qs;
            },
            10000));
        const QStringList xy = center.split(u' ');
        QCOMPARE(xy.size(), 2);
        QVERIFY(DesktopTest::xdotool(
            { u"mousemove"_qs, xy[0], xy[1], u"click"_qs, u"--repeat"_qs, u"2"_qs, u"--delay"_qs, u"80"_qs, u"1"_qs }));
        QVERIFY2(waitForName(u"label\tImported 3 new entries."_qs), qPrintable(names()));
        // Imported texts show as they are: the markup is text, not formatting.
        QVERIFY2(waitForName(u"label\t<b>sig</b>"_qs), qPrintable(names()));
        QVERIFY(names().contains(u"label\t<img src=\"http://127.0.0.1:9/x.png\">\n"_qs));

        QVERIFY(TavlenBinary::stop(*m_tavlen));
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
        QVERIFY(press(u"Player 2 Record"_qs));
        QVERIFY2(waitForName(u"push button\tPlayer 2 Stop"_qs), qPrintable(names()));
        QTest::qWait(300); // the capture reaches its active state

        QProcess player;
        player.start(u"paplay"_qs, { TestPaths::fixture(u"speech/fox.wav"_qs) });
        QVERIFY(player.waitForStarted());
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return player.state() == QProcess::NotRunning;
            },
            20000));
        QCOMPARE(player.exitCode(), 0);
        QTest::qWait(3000); // the capture on this desktop lags up to 2 s behind the speaker
        QVERIFY(press(u"Player 2 Stop"_qs));
        QVERIFY2(waitForName(u"push button\tPlayer 2 Record"_qs), qPrintable(names()));
        QTest::qWait(500);

        const QString transcript = labelAfter(u"Player 2 result: "_qs);
        QVERIFY2(!transcript.isEmpty() && transcript != u"No transcription yet"_qs, qPrintable(names()));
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
        QCOMPARE(control(u"description"_qs, u"Player 1 Record"_qs), QString());

        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen game target"_qs);
        const quint64 window = target.waitUntilShown();
        QVERIFY2(window != 0, qPrintable(QString::fromUtf8(target.process().readAllStandardError())));
        const QString windowId = QString::number(window);
        QVERIFY(DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, windowId }));
        QVERIFY(DesktopTest::xdotool(
            { u"mousemove"_qs, u"--window"_qs, windowId, u"100"_qs, u"30"_qs, u"click"_qs, u"1"_qs }));
        QTest::qWait(500); // the entry's focus reaches the accessibility bus

        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+F5"_qs }));
        // Qt 6.4 puts no disabled state on the bus for Qt Quick items; the description says it.
        const QString unavailable = u"Unavailable while a dictation is running"_qs;
        const bool disabled = DesktopTest::waitFor(
            [&] {
                return control(u"description"_qs, u"Player 1 Record"_qs) == unavailable
                    && control(u"description"_qs, u"Player 2 Record"_qs) == unavailable;
            },
            10000);
        QVERIFY2(disabled, qPrintable(names()));
        // A press that reaches the button anyway starts nothing.
        press(u"Player 1 Record"_qs);
        QTest::qWait(500);
        QVERIFY(!names().contains(u"push button\tPlayer 1 Stop\n"_qs));

        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+F5"_qs }));
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return control(u"description"_qs, u"Player 1 Record"_qs).isEmpty();
            },
            15000));
        QCOMPARE(control(u"description"_qs, u"Player 2 Record"_qs), QString());
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestDictionaryGamePages, QGuiApplication)
#include "tst_dictionarygamepages.moc"
