/*
 * Picks the writing context from the frontmost application. For a browser, only the four listed
 * ones are asked: a helper program reports the current page address, which is matched against URL
 * rules. Any other application, a failed read, or an address that matches no URL rule falls to the
 * bundle identifier rules, and note is the fallback. The helper runs as a child process under one
 * deadline, and its answer is cached per bundle identifier for cacheLifetime, with m_lock guarding
 * the cache and the replaceable clock. Both rule lists are tried in order and the first match
 * wins, so moving an entry changes results.
 */
#include "appcontextdetector.h"

#include "core/browserbundles.h"
#include "core/modeltypes.h"
#include "platform/frontmostapplication.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QProcess>
#include <QStringDecoder>
#include <array>
#include <csignal>
#include <unistd.h>

namespace
{
using Context = CustomizableAppContext;

// The browsers whose address is asked for, with the application name the helper looks for on
// the accessibility bus. The other browsers are never asked.
struct AddressReader {
    const char *bundleIdentifier;
    const char *applicationName;
};
constexpr std::array addressReaders {
    AddressReader { "com.google.Chrome", "Google Chrome" },
    AddressReader { "com.apple.Safari", "Safari" },
    AddressReader { "com.microsoft.edgemac", "Microsoft Edge" },
    AddressReader { "com.brave.Browser", "Brave Browser" },
};

struct UrlRule {
    Context context;
    QStringList fragments;
};

// Tried in order on the lower-cased address; the first rule with a fragment inside it decides.
const QList<UrlRule> &urlRules()
{
    // The order resolves overlaps. The x.com chat paths come before the tweet rule, which would
    // otherwise take every x.com address, and github.com/codespaces comes before the plain
    // github.com note rule.
    static const QList<UrlRule> rules {
        { Context::chat,
            { u"web.whatsapp.com"_qs, u"discord.com"_qs, u"web.telegram.org"_qs, u"instagram.com/direct"_qs } },
        { Context::proChat,
            { u"app.slack.com"_qs, u"slack.com/client"_qs, u"teams.microsoft.com"_qs, u"chat.google.com"_qs,
                u"loom.com"_qs } },
        { Context::chat, { u"x.com/i/chat/"_qs, u"x.com/messages"_qs, u"twitter.com/messages"_qs } },
        { Context::tweet, { u"twitter.com"_qs, u"x.com"_qs } },
        { Context::linkedin, { u"linkedin.com"_qs } }, // "chat" on its messaging pages, see below
        { Context::forums,
            { u"reddit.com"_qs, u"news.ycombinator.com"_qs, u"stackoverflow.com"_qs, u"stackexchange.com"_qs,
                u"hackernews.com"_qs } },
        { Context::email,
            { u"mail.google.com"_qs, u"outlook.office.com"_qs, u"outlook.live.com"_qs, u"mail.proton.me"_qs,
                u"superhuman.com"_qs, u"zoho.com/mail"_qs } },
        { Context::proNote, { u"jira.atlassian.com"_qs, u"linear.app"_qs, u"trello.com"_qs, u"asana.com"_qs } },
        { Context::prompt,
            { u"chat.openai.com"_qs, u"claude.ai"_qs, u"gemini.google.com"_qs, u"grok.com"_qs, u"replit.com"_qs,
                u"perplexity.ai"_qs, u"bard.google.com"_qs, u"chatgpt.com"_qs } },
        { Context::code, { u"vscode.dev"_qs, u"github.com/codespaces"_qs } },
        { Context::structuredNote,
            { u"notion.so"_qs, u"notion.site"_qs, u"docs.google.com"_qs, u"word.office.com"_qs,
                u"atlassian.com/software/confluence"_qs, u"slite.com"_qs, u"quip.com"_qs } },
        { Context::note, { u"github.com"_qs, u"gitlab.com"_qs } },
    };
    return rules;
}

struct BundleTest {
    bool equals; // else: contains
    QString text;
};
struct BundleRule {
    Context context;
    QList<BundleTest> tests;
};

BundleTest contains(const QString &text)
{
    return { false, text };
}
BundleTest equals(const QString &text)
{
    return { true, text };
}

// Tried in order on the identifier as it is (case-sensitive).
const QList<BundleRule> &bundleRules()
{
    // Matching is case-sensitive, so contains("notes") misses com.apple.Notes and the equals entry
    // covers it. Because the prompt rule's contains("code") comes early, any identifier containing
    // "code" is prompt unless the email, chat, linkedin or tweet rules matched first.
    static const QList<BundleRule> rules {
        { Context::email,
            { contains(u"mail"_qs), contains(u"spark"_qs), contains(u"airmail"_qs), equals(u"com.apple.mail"_qs),
                equals(u"com.microsoft.Outlook"_qs) } },
        { Context::proChat, { contains(u"slack"_qs), equals(u"com.tinyspeck.slackmacgap"_qs) } },
        { Context::chat, { contains(u"whatsapp"_qs), equals(u"net.whatsapp.WhatsApp"_qs) } },
        { Context::linkedin, { contains(u"linkedin"_qs) } },
        { Context::tweet, { contains(u"twitter"_qs), contains(u"tweetbot"_qs) } },
        { Context::prompt,
            { contains(u"xcode"_qs), contains(u"vscode"_qs), contains(u"code"_qs), contains(u"jetbrains"_qs),
                equals(u"com.apple.dt.Xcode"_qs), equals(u"com.microsoft.VSCode"_qs) } },
        { Context::structuredNote,
            { contains(u"notion"_qs), contains(u"obsidian"_qs), contains(u"bear"_qs), contains(u"notes"_qs),
                contains(u"evernote"_qs), equals(u"com.apple.Notes"_qs) } },
        { Context::proNote,
            { contains(u"things"_qs), contains(u"todoist"_qs), contains(u"omnifocus"_qs), contains(u"asana"_qs),
                contains(u"trello"_qs) } },
        { Context::proChat, { contains(u"teams"_qs), equals(u"com.microsoft.teams"_qs) } },
        { Context::chat,
            { contains(u"messages"_qs), contains(u"telegram"_qs), contains(u"signal"_qs),
                equals(u"com.apple.MobileSMS"_qs), contains(u"discord"_qs), equals(u"com.discord.Discord"_qs),
                contains(u"zoom"_qs), equals(u"us.zoom.xos"_qs) } },
        { Context::structuredNote, { contains(u"dropbox"_qs), contains(u"coda"_qs), contains(u"airtable"_qs) } },
        { Context::proNote, { contains(u"monday"_qs), contains(u"clickup"_qs), contains(u"basecamp"_qs) } },
    };
    return rules;
}
}

AppContextDetector::AppContextDetector(FrontmostApplicationService *frontmost, QString readerProgram, QObject *parent)
    : QObject(parent)
    , m_frontmost(frontmost)
    , m_readerProgram(readerProgram.isEmpty() ? defaultReaderProgram() : std::move(readerProgram))
    , m_clock([] {
        // A monotonic clock, so changing the wall clock neither extends nor shortens a cached
        // address's lifetime.
        return std::chrono::steady_clock::now();
    })
{ }

void AppContextDetector::setClock(Clock clock)
{
    // Locked because currentBrowserURL copies the clock under the same mutex.
    QMutexLocker locker(&m_lock);
    m_clock = std::move(clock);
}

QString AppContextDetector::defaultReaderProgram()
{
    // Used when no program is given: the helper sits beside the application's executable.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + readerProgramName;
}

bool AppContextDetector::isBrowser(const QString &bundleIdentifier)
{
    return browserBundleIdentifiers.contains(bundleIdentifier);
}

std::optional<QStringList> AppContextDetector::readerArguments(const QString &bundleIdentifier)
{
    // Exact comparison; any browser not listed gets nullopt and is never asked.
    for (const AddressReader &reader : addressReaders) {
        if (bundleIdentifier == QLatin1String(reader.bundleIdentifier)) {
            return QStringList { u"--application"_qs, QString::fromLatin1(reader.applicationName) };
        }
    }
    return std::nullopt;
}

std::optional<QString> AppContextDetector::contextForURL(const QString &address)
{
    // Lower-cased once so the all-lower-case fragments match whatever the address's case. A
    // fragment may match anywhere in the address, path and query included.
    const QString lowered = address.toLower();
    for (const UrlRule &rule : urlRules()) {
        for (const QString &fragment : rule.fragments) {
            if (!lowered.contains(fragment)) {
                continue;
            }
            // A LinkedIn address with /messaging anywhere in it is chat instead, as in
            // linkedin.com/messaging/thread.
            if (rule.context == Context::linkedin && lowered.contains(u"/messaging"_qs)) {
                return rawValue(Context::chat);
            }
            return rawValue(rule.context);
        }
    }
    return std::nullopt;
}

QString AppContextDetector::contextForBundleID(const QString &bundleIdentifier)
{
    for (const BundleRule &rule : bundleRules()) {
        for (const BundleTest &test : rule.tests) {
            if (test.equals ? bundleIdentifier == test.text : bundleIdentifier.contains(test.text)) {
                return rawValue(rule.context);
            }
        }
    }
    // No rule matched: every identifier still gets a context.
    return rawValue(Context::note);
}

QString AppContextDetector::detectContext()
{
    // No service, or no frontmost application, gives note.
    const auto application = m_frontmost ? m_frontmost->frontmostApplication() : std::nullopt;
    if (!application) {
        return rawValue(Context::note);
    }
    const QString bundleIdentifier = application->bundleIdentifier;
    if (isBrowser(bundleIdentifier)) {
        if (const auto address = currentBrowserURL(bundleIdentifier)) {
            if (auto context = contextForURL(*address)) {
                return *context;
            }
        }
    }
    return contextForBundleID(bundleIdentifier);
}

std::optional<QString> AppContextDetector::currentBrowserURL(const QString &bundleIdentifier)
{
    // The clock is copied under the lock, and the helper later runs with no lock held, so a slow
    // read does not block setClock or other callers.
    Clock clock;
    {
        QMutexLocker locker(&m_lock);
        clock = m_clock;
        // A cached address is reused only for the same browser while younger than cacheLifetime. A
        // failed read is never cached, so it is retried on the next call.
        if (m_cache.url && m_cache.bundleId && m_cache.timestamp && *m_cache.bundleId == bundleIdentifier
            && clock() - *m_cache.timestamp < cacheLifetime) {
            return m_cache.url;
        }
    }
    const auto arguments = readerArguments(bundleIdentifier);
    if (!arguments) {
        return std::nullopt;
    }
    auto address = runReader(*arguments);
    if (!address) {
        return std::nullopt;
    }
    QMutexLocker locker(&m_lock);
    // The timestamp is taken after the helper returns, so the lifetime counts from when the answer
    // arrived.
    m_cache = Cache { address, bundleIdentifier, clock() };
    return address;
}

std::optional<QString> AppContextDetector::runReader(const QStringList &arguments) const
{
    // One deadline covers both starting and finishing.
    const QDeadlineTimer deadline(readerTimeout);
    QProcess process;
    process.setProgram(m_readerProgram);
    process.setArguments(arguments);
    // With the null device as standard input, a helper that reads input sees end of file instead
    // of waiting. Standard error is discarded; only standard output is read.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Its own process group, so that a time-out also ends anything the helper started.
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
    });
    process.start();
    if (!process.waitForStarted(int(deadline.remainingTime()))) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    // Read before waiting, because processId is 0 once the process has finished.
    const qint64 pid = process.processId();
    // Clamped at 0 because waitForFinished treats -1 as no time-out. waitForFinished also returns
    // false for a process that has already finished, so only one still running counts as timed
    // out.
    if (!process.waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 0)))
        && process.state() != QProcess::NotRunning) {
        ::kill(pid_t(-pid), SIGKILL);
        process.kill();
        // Bounded: a process killed with SIGKILL is gone at once unless the kernel is stuck.
        process.waitForFinished(1000);
        return std::nullopt;
    }
    // A crash or a nonzero exit code gives no address.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(process.readAllStandardOutput());
    // Output that is not valid UTF-8 is rejected rather than used with replacement characters.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    // Trimming drops surrounding whitespace such as a trailing newline; empty output means no
    // address.
    const QString address = text.trimmed();
    if (address.isEmpty()) {
        return std::nullopt;
    }
    return address;
}
