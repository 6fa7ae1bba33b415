/*
 * Drives AppContextDetector, which picks a writing context from the frontmost application and, for
 * some browsers, from a page address read by a helper program. The tests point the detector at a
 * shell script written into a temporary folder. The script appends its arguments to a log, one
 * line per run, then answers as environment variables say: it prints the address with leading
 * spaces, fails, stays silent, prints only white space, prints bytes that are not valid UTF-8, or
 * hangs with a child process. Each test gets a fresh detector whose clock moves only when a test
 * adds to m_now, so the 5 s address cache can be tested to the millisecond, while the log shows
 * how often the helper really ran.
 */
#include "fakes/fakefrontmostapplicationservice.h"
#include "text/appcontextdetector.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

using namespace std::chrono_literals;

namespace
{
// A stand-in for the address helper: records its arguments, then answers as the test says.
const QByteArray fakeReader = R"(#!/bin/sh
printf '%s|' "$@" >> "$TAVLEN_FAKE_CALLS"
printf '\n' >> "$TAVLEN_FAKE_CALLS"
case "$TAVLEN_FAKE_MODE" in
  fail) echo "mail.google.com"; exit 1 ;;
  empty) exit 0 ;;
  blank) printf '  \n\t\n'; exit 0 ;;
  binary) printf 'mail.google.com/\377\376'; exit 0 ;;
  hang)
    echo $$ > "$TAVLEN_FAKE_PIDS"
    sleep 30 &
    echo $! >> "$TAVLEN_FAKE_PIDS"
    wait
    ;;
  *) printf '  %s\n' "$TAVLEN_FAKE_ADDRESS" ;;
esac
)";

// Reads /proc/<pid>/stat, so it works only where that file system exists; a file that cannot be
// opened means no such process remains.
bool processGone(qint64 pid)
{
    // Gone, or a zombie waiting for whoever inherited it: nothing runs any more.
    QFile stat(u"/proc/%1/stat"_qs.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    // The state letter sits two characters after the last ')', which closes the command name;
    // searching from the end keeps a ')' inside the name from misleading it, and close > 0 rejects
    // a line with no ')' at all.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

// Builds the frontmost application these tests report; only the bundle identifier varies, the
// other fields are fixed.
RunningApplication application(const QString &bundleIdentifier)
{
    return RunningApplication { bundleIdentifier, 4242, bundleIdentifier, 7 };
}
}

class TestAppContextDetector : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the script the detector runs as its helper.
    QString m_reader;
    // Log the script appends to, one line per helper run.
    QString m_calls;
    // The tests set its frontmost value or leave it empty.
    FakeFrontmostApplicationService m_frontmost;
    // Rebuilt by init, so no cached address carries over between tests.
    std::unique_ptr<AppContextDetector> m_detector;
    // Time returned by the detector's clock; adding to it is the only way time passes for the
    // cache.
    std::chrono::steady_clock::time_point m_now;

    QStringList calls() const
    {
        QFile file(m_calls);
        // With no log file the helper has not run since init removed it, which reads as an empty
        // list.
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        // SkipEmptyParts drops the empty piece after the final newline, so the count equals the
        // number of runs.
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The script reads these variables on every run, so an answer set here applies to the next
    // helper run; an empty mode selects the branch that prints the address.
    void answer(const QString &address, const QByteArray &mode = {})
    {
        qputenv("TAVLEN_FAKE_ADDRESS", address.toUtf8());
        qputenv("TAVLEN_FAKE_MODE", mode);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_reader = m_dir.filePath(u"fake-reader"_qs);
        QFile file(m_reader);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fakeReader);
        file.close();
        // Owner-only read, write and execute; without the execute bit the detector could not start
        // the script.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_calls = m_dir.filePath(u"calls"_qs);
        // The log and pid file paths stay fixed for the whole run; only the answer changes from
        // test to test.
        qputenv("TAVLEN_FAKE_CALLS", m_calls.toUtf8());
        qputenv("TAVLEN_FAKE_PIDS", m_dir.filePath(u"pids"_qs).toUtf8());
    }

    void init()
    {
        // Clearing the log makes calls() count only this test's helper runs.
        QFile::remove(m_calls);
        answer({});
        // No frontmost application until a test sets one.
        m_frontmost.frontmost.reset();
        m_detector = std::make_unique<AppContextDetector>(&m_frontmost, m_reader);
        // A fixed start of 100 s; tests only ever add to it.
        m_now = std::chrono::steady_clock::time_point(100s);
        // The lambda captures this, so the detector must not outlive the test object.
        m_detector->setClock([this] {
            return m_now;
        });
    }

    void urlRules_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected"); // empty: no rule

        QTest::newRow("whatsapp web") << u"https://web.whatsapp.com/"_qs << u"chat"_qs;
        QTest::newRow("instagram direct") << u"https://www.instagram.com/direct/inbox/"_qs << u"chat"_qs;
        // Only the direct-message path of this host is a chat; its plain feed has no rule.
        QTest::newRow("instagram feed is no rule") << u"https://www.instagram.com/"_qs << QString();
        QTest::newRow("slack client") << u"https://app.slack.com/client/T1/C2"_qs << u"pro_chat"_qs;
        QTest::newRow("loom") << u"https://www.loom.com/share/x"_qs << u"pro_chat"_qs;
        // Message paths on this host are checked before the rule that maps the host itself to
        // tweet.
        QTest::newRow("x chat before tweet") << u"https://x.com/i/chat/123"_qs << u"chat"_qs;
        QTest::newRow("x messages before tweet") << u"https://x.com/messages/1-2"_qs << u"chat"_qs;
        QTest::newRow("twitter messages before tweet") << u"https://twitter.com/messages"_qs << u"chat"_qs;
        QTest::newRow("x home") << u"https://x.com/home"_qs << u"tweet"_qs;
        // The tweet rule also catches a longer host that merely contains its domain.
        QTest::newRow("longer domain ending in x.com") << u"https://www.netflix.com/browse"_qs << u"tweet"_qs;
        QTest::newRow("linkedin messaging") << u"https://www.linkedin.com/messaging/thread/1/"_qs << u"chat"_qs;
        QTest::newRow("linkedin feed") << u"https://www.linkedin.com/feed/"_qs << u"linkedin"_qs;
        QTest::newRow("hacker news") << u"https://news.ycombinator.com/item?id=1"_qs << u"forums"_qs;
        QTest::newRow("stack exchange") << u"https://unix.stackexchange.com/q/1"_qs << u"forums"_qs;
        QTest::newRow("gmail") << u"https://mail.google.com/mail/u/0/#inbox"_qs << u"email"_qs;
        QTest::newRow("zoho mail") << u"https://www.zoho.com/mail/"_qs << u"email"_qs;
        QTest::newRow("linear") << u"https://linear.app/team/issue/X-1"_qs << u"pro_note"_qs;
        QTest::newRow("chatgpt") << u"https://chatgpt.com/c/abc"_qs << u"prompt"_qs;
        QTest::newRow("claude") << u"https://claude.ai/new"_qs << u"prompt"_qs;
        // This path is checked before the host's general note rule.
        QTest::newRow("codespaces before github") << u"https://github.com/codespaces/new"_qs << u"code"_qs;
        QTest::newRow("vscode web") << u"https://vscode.dev/"_qs << u"code"_qs;
        QTest::newRow("github page") << u"https://github.com/owner/repo/issues/1"_qs << u"note"_qs;
        QTest::newRow("gitlab") << u"https://gitlab.com/group/project"_qs << u"note"_qs;
        QTest::newRow("google docs") << u"https://docs.google.com/document/d/1/edit"_qs << u"structured_note"_qs;
        QTest::newRow("confluence page") << u"https://www.atlassian.com/software/confluence/guides"_qs
                                         << u"structured_note"_qs;
        QTest::newRow("notion") << u"https://www.notion.so/page-1"_qs << u"structured_note"_qs;
        // Addresses are matched without regard to case.
        QTest::newRow("upper case address") << u"HTTPS://MAIL.GOOGLE.COM/"_qs << u"email"_qs;
        // A missing scheme does not stop a match.
        QTest::newRow("address without scheme") << u"discord.com/channels/1/2"_qs << u"chat"_qs;
        QTest::newRow("unknown page") << u"https://example.org/"_qs << QString();
        // An empty address has no rule, the same as an unknown page.
        QTest::newRow("empty address") << QString() << QString();
    }

    void urlRules()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        // value_or turns "no rule" into an empty string, which is how the expected column writes
        // it.
        QCOMPARE(AppContextDetector::contextForURL(address).value_or(QString()), expected);
    }

    void bundleRules_data()
    {
        QTest::addColumn<QString>("bundleIdentifier");
        QTest::addColumn<QString>("expected");

        QTest::newRow("apple mail") << u"com.apple.mail"_qs << u"email"_qs;
        QTest::newRow("spark") << u"com.readdle.spark"_qs << u"email"_qs;
        QTest::newRow("outlook by equals") << u"com.microsoft.Outlook"_qs << u"email"_qs;
        // An identifier holding both words gets email, so the mail rule comes first.
        QTest::newRow("mail before slack") << u"com.example.mailslack"_qs << u"email"_qs;
        QTest::newRow("slack") << u"com.tinyspeck.slackmacgap"_qs << u"pro_chat"_qs;
        QTest::newRow("whatsapp") << u"net.whatsapp.WhatsApp"_qs << u"chat"_qs;
        QTest::newRow("linkedin") << u"com.linkedin.app"_qs << u"linkedin"_qs;
        QTest::newRow("tweetbot") << u"com.tapbots.Tweetbot3Mac.tweetbot"_qs << u"tweet"_qs;
        // Unlike the address rules, which map code pages to code, editors found by bundle map to
        // prompt.
        QTest::newRow("xcode matched as code") << u"com.apple.dt.Xcode"_qs << u"prompt"_qs;
        QTest::newRow("vscode by equals") << u"com.microsoft.VSCode"_qs << u"prompt"_qs;
        QTest::newRow("jetbrains") << u"com.jetbrains.CLion"_qs << u"prompt"_qs;
        // The identifier contains "code", and that rule decides before any later one.
        QTest::newRow("code before things") << u"com.culturedcode.ThingsMac"_qs << u"prompt"_qs;
        QTest::newRow("apple notes by equals") << u"com.apple.Notes"_qs << u"structured_note"_qs;
        QTest::newRow("obsidian") << u"md.obsidian"_qs << u"structured_note"_qs;
        QTest::newRow("todoist") << u"com.todoist.mac.Todoist"_qs << u"pro_note"_qs;
        QTest::newRow("teams") << u"com.microsoft.teams2"_qs << u"pro_chat"_qs;
        QTest::newRow("signal") << u"org.whispersystems.signal-desktop"_qs << u"chat"_qs;
        QTest::newRow("messages by equals") << u"com.apple.MobileSMS"_qs << u"chat"_qs;
        QTest::newRow("discord by equals") << u"com.discord.Discord"_qs << u"chat"_qs;
        // Only the exact identifier above matches this capitalised word; the contains check is
        // case-sensitive, so this one falls through to note.
        QTest::newRow("discord contains is case-sensitive") << u"com.hnc.Discord"_qs << u"note"_qs;
        QTest::newRow("zoom") << u"us.zoom.xos"_qs << u"chat"_qs;
        QTest::newRow("dropbox") << u"com.getdropbox.dropbox"_qs << u"structured_note"_qs;
        QTest::newRow("clickup") << u"com.clickup.desktop-app"_qs << u"pro_note"_qs;
        // Browsers, unknown and empty identifiers all get note from the bundle rules.
        QTest::newRow("firefox") << u"org.mozilla.firefox"_qs << u"note"_qs;
        QTest::newRow("chrome") << u"com.google.Chrome"_qs << u"note"_qs;
        QTest::newRow("unknown") << u"org.example.Thing"_qs << u"note"_qs;
        QTest::newRow("empty") << QString() << u"note"_qs;
    }

    void bundleRules()
    {
        QFETCH(QString, bundleIdentifier);
        QFETCH(QString, expected);
        QCOMPARE(AppContextDetector::contextForBundleID(bundleIdentifier), expected);
    }

    void detectContext_data()
    {
        QTest::addColumn<QString>("bundleIdentifier"); // empty: no frontmost application
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("readerCall"); // empty: the helper must not run

        // Without a frontmost application the result is note and the helper never runs.
        QTest::newRow("no frontmost application") << QString() << QString() << u"note"_qs << QString();
        // The helper gets --application and the application name, which the log shows joined by |.
        QTest::newRow("safari on gmail") << u"com.apple.Safari"_qs << u"https://mail.google.com/mail/"_qs << u"email"_qs
                                         << u"--application|Safari|"_qs;
        // Only some browsers are asked for their address; for the rest the bundle rules answer.
        QTest::newRow("firefox is never asked")
            << u"org.mozilla.firefox"_qs << u"https://mail.google.com/"_qs << u"note"_qs << QString();
        QTest::newRow("chromium is never asked")
            << u"org.chromium.Chromium"_qs << u"https://mail.google.com/"_qs << u"note"_qs << QString();
        QTest::newRow("chrome on linkedin messaging")
            << u"com.google.Chrome"_qs << u"https://www.linkedin.com/messaging/"_qs << u"chat"_qs
            << u"--application|Google Chrome|"_qs;
        QTest::newRow("chrome on linkedin") << u"com.google.Chrome"_qs << u"https://www.linkedin.com/in/x"_qs
                                            << u"linkedin"_qs << u"--application|Google Chrome|"_qs;
        QTest::newRow("chrome on codespaces") << u"com.google.Chrome"_qs << u"github.com/codespaces"_qs << u"code"_qs
                                              << u"--application|Google Chrome|"_qs;
        // The helper runs but the address has no rule, so the bundle rules decide.
        QTest::newRow("edge on unknown page falls to the bundle rules")
            << u"com.microsoft.edgemac"_qs << u"https://example.org/"_qs << u"note"_qs
            << u"--application|Microsoft Edge|"_qs;
        QTest::newRow("brave") << u"com.brave.Browser"_qs << u"https://x.com/home"_qs << u"tweet"_qs
                               << u"--application|Brave Browser|"_qs;
        // A non-browser never runs the helper, even with an address on offer.
        QTest::newRow("mail app is no browser")
            << u"com.apple.mail"_qs << u"https://x.com/"_qs << u"email"_qs << QString();
    }

    void detectContext()
    {
        QFETCH(QString, bundleIdentifier);
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QFETCH(QString, readerCall);
        // Left unset, the frontmost application stays empty from init.
        if (!bundleIdentifier.isEmpty()) {
            m_frontmost.frontmost = application(bundleIdentifier);
        }
        answer(address);
        QCOMPARE(m_detector->detectContext(), expected);
        // At most one helper run is expected per detection.
        QCOMPARE(calls(), readerCall.isEmpty() ? QStringList() : QStringList { readerCall });
    }

    void cache()
    {
        answer(u"https://mail.google.com/"_qs);
        QCOMPARE(m_detector->currentBrowserURL(u"com.google.Chrome"_qs), u"https://mail.google.com/"_qs);
        // The user changes tabs; within 5.0 s the cached address is still given.
        answer(u"https://x.com/"_qs);
        // 4999 ms after the first read the entry is still fresh and the helper is not run.
        m_now += 4999ms;
        QCOMPARE(m_detector->currentBrowserURL(u"com.google.Chrome"_qs), u"https://mail.google.com/"_qs);
        QCOMPARE(calls().size(), 1);

        // At exactly 5000 ms the entry has expired, so the helper runs again and sees the new tab.
        m_now += 1ms;
        QCOMPARE(m_detector->currentBrowserURL(u"com.google.Chrome"_qs), u"https://x.com/"_qs);
        QCOMPARE(calls().size(), 2);

        // Another browser replaces the entry.
        answer(u"https://linear.app/"_qs);
        // The cache holds one entry for one browser: asking another browser runs the helper and
        // replaces it, so asking the first browser again runs it once more, four runs in all.
        QCOMPARE(m_detector->currentBrowserURL(u"com.brave.Browser"_qs), u"https://linear.app/"_qs);
        QCOMPARE(m_detector->currentBrowserURL(u"com.google.Chrome"_qs), u"https://linear.app/"_qs);
        QCOMPARE(calls().size(), 4);

        // A failed read leaves the entry in place.
        answer({}, "fail");
        // A failed read returns nullopt and does not overwrite what is cached.
        QCOMPARE(m_detector->currentBrowserURL(u"com.brave.Browser"_qs), std::nullopt);
        QCOMPARE(calls().size(), 5);
        answer(u"https://claude.ai/"_qs);
        // The answer changed but no helper runs: the entry for this browser still stands and no
        // time has passed.
        QCOMPARE(m_detector->currentBrowserURL(u"com.google.Chrome"_qs), u"https://linear.app/"_qs);
        QCOMPARE(calls().size(), 5);
    }

    // Both callers run detections off the GUI thread, possibly at once.
    void cacheSharedBetweenThreads()
    {
        answer(u"https://mail.google.com/"_qs);
        m_frontmost.frontmost = application(u"com.google.Chrome"_qs);
        // This first detection fills the cache; the clock never moves afterwards, so every later
        // detection is a hit.
        QCOMPARE(m_detector->detectContext(), u"email"_qs);
        std::atomic<int> right = 0;
        QList<QThread *> threads;
        // Four threads of 20 detections each give the 80 expected.
        for (int i = 0; i < 4; ++i) {
            threads.append(QThread::create([&] {
                for (int n = 0; n < 20; ++n) {
                    if (m_detector->detectContext() == u"email"_qs) {
                        ++right;
                    }
                }
            }));
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            // The 10 s limit keeps a hung thread from stalling the run; each thread is deleted
            // only after it has finished.
            QVERIFY(thread->wait(10000));
            delete thread;
        }
        QCOMPARE(right.load(), 80);
        // Still one helper run: the concurrent detections all used the one cached entry.
        QCOMPARE(calls().size(), 1);
    }

    void failedReads_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("program"); // empty: the fake reader
        QTest::newRow("non-zero exit") << QByteArray("fail") << QString();
        QTest::newRow("no output") << QByteArray("empty") << QString();
        QTest::newRow("only white space") << QByteArray("blank") << QString();
        QTest::newRow("not utf-8") << QByteArray("binary") << QString();
        // A path that does not exist, so the helper cannot start at all.
        QTest::newRow("helper missing") << QByteArray() << u"/nonexistent/tavlen-browser-address"_qs;
    }

    void failedReads()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QString, program);
        // No setClock call here: this detector keeps its own clock and starts with an empty cache.
        AppContextDetector detector(&m_frontmost, program.isEmpty() ? m_reader : program);
        answer(u"https://mail.google.com/"_qs, mode);
        // Every row yields nullopt, whether the helper failed, said nothing usable or never
        // started.
        QCOMPARE(detector.currentBrowserURL(u"com.google.Chrome"_qs), std::nullopt);
        // The bundle rules decide.
        m_frontmost.frontmost = application(u"com.google.Chrome"_qs);
        QCOMPARE(detector.detectContext(), u"note"_qs);
    }

    void hangingReaderIsKilled()
    {
        answer({}, "hang");
        const QString pidsPath = QString::fromUtf8(qgetenv("TAVLEN_FAKE_PIDS"));
        QFile::remove(pidsPath);
        QElapsedTimer timer;
        // Starts as unset so a thread that never assigned can be told from one that got nullopt.
        std::optional<QString> result = u"unset"_qs;
        // Off the GUI thread, as the dictation runs it.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            // Timing starts inside the thread, just before the read.
            timer.start();
            result = m_detector->currentBrowserURL(u"com.google.Chrome"_qs);
        }));
        worker->start();
        QVERIFY(worker->wait(10000));
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(result, std::nullopt);
        // The bounds pin a give-up time near two seconds, far short of the script's 30 s sleep.
        QVERIFY2(elapsed >= 1900 && elapsed < 4000, qPrintable(QString::number(elapsed)));

        QFile pids(pidsPath);
        QVERIFY(pids.open(QIODevice::ReadOnly));
        // The script wrote its own pid and then its background child's, each on its own line; the
        // trailing newline leaves an empty last piece, skipped below.
        const QList<QByteArray> lines = pids.readAll().split('\n');
        QVERIFY(lines.size() >= 2);
        for (const QByteArray &line : lines) {
            if (!line.trimmed().isEmpty()) {
                // The helper and what it started are both ended.
                QTRY_VERIFY_WITH_TIMEOUT(processGone(line.trimmed().toLongLong()), 2000);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestAppContextDetector)
#include "tst_appcontextdetector.moc"
