// Starts the tavlen binary N times on the test desktop, each with a fresh profile (onboarding
// done, so the home page opens), and prints: exec to the main window mapped, exec to the
// dictation shortcut grabbed, and the process's memory with the window open 8 s after exec and
// 5 s after the window was closed, and then that of its recogniser process; each as median and
// maximum. Build in Release; needs the test desktop:
//   scripts/desktop.sh start DIR; source DIR/env
//   build-rel/bench/bench_startup [-n RUNS] [--binary PATH] [--env NAME=VALUE]...
#include "core/appstate.h"
#include "core/settingsmanager.h"
#include "core/shortcutname.h"
#include "desktop/tavlenbinary.h"
#include "fakes/fakeglobalshortcutservice.h"
#include "fakes/fakeloginitemservice.h"
#include "onboarding/useronboardingmanager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <map>
#include <optional>
#include <poll.h>
#include <vector>
#include <xcb/xcb.h>

namespace
{
QTextStream out(stdout);

// The clock Qt's "%{time boot}" log stamps read (CLOCK_MONOTONIC), in milliseconds.
qint64 monotonicMs()
{
    // A current-time deadline's value is the clock reading itself, so it compares directly with
    // the log stamps and the pump deadlines.
    return QDeadlineTimer::current().deadline();
}

// Sizes are in MB, from the kB figures divided by 1024. A field stays 0 when its line is absent.
struct Memory {
    double rssMb = 0;
    double pssMb = 0;
    double anonymousMb = 0;
    int threads = 0;
};

// The resident size of the process's largest mappings, for finding what a figure is made of.
void printLargestMappings(qint64 pid, int count)
{
    // Each mapping header starts a new name, and the Rss and Anonymous lines that follow are added
    // to that name. All mappings of one file, and all unnamed ones, are summed together.
    QFile smaps(u"/proc/%1/smaps"_qs.arg(pid));
    if (!smaps.open(QIODevice::ReadOnly)) {
        return;
    }
    std::map<QString, std::pair<double, double>> byName; // rss, anonymous in MB
    QString name;
    static const QRegularExpression header(u"^[0-9a-f]+-[0-9a-f]+ "_qs);
    for (const QString &line : QString::fromLatin1(smaps.readAll()).split(u'\n')) {
        if (header.match(line).hasMatch()) {
            // Fields 0 to 4 are address, permissions, offset, device and inode. Taking field 5 to
            // the end keeps paths that contain spaces.
            name = line.section(u' ', 5, -1, QString::SectionSkipEmpty);
            if (name.isEmpty()) {
                name = u"[anonymous]"_qs;
            }
        } else if (line.startsWith(u"Rss:"_qs) || line.startsWith(u"Anonymous:"_qs)) {
            // "Rss:  2048 kB" becomes 2.0.
            const double mb = line.section(u':', 1).trimmed().section(u' ', 0, 0).toDouble() / 1024.0;
            (line.startsWith(u"Rss:"_qs) ? byName[name].first : byName[name].second) += mb;
        }
    }
    std::vector<std::pair<QString, std::pair<double, double>>> sorted(byName.begin(), byName.end());
    // Sorted by RSS, largest first. With a count of 0 only the heading line is printed.
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return a.second.first > b.second.first;
    });
    out << "  largest mappings 5 s after closing (RSS, anonymous MB):\n";
    for (int i = 0; i < count && i < int(sorted.size()); ++i) {
        out << u"  %1 %2  "_qs.arg(sorted[i].second.first, 6, 'f', 1).arg(sorted[i].second.second, 6, 'f', 1)
            << sorted[i].first << "\n";
    }
    out.flush();
}

std::optional<Memory> memoryOf(qint64 pid)
{
    // Returns nothing when smaps_rollup can't be opened, for example once the process has exited.
    // threads stays 0 if the status file can't be read.
    QFile rollup(u"/proc/%1/smaps_rollup"_qs.arg(pid));
    if (!rollup.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    Memory memory;
    const auto kb = [](const QString &line) {
        return line.section(u':', 1).trimmed().section(u' ', 0, 0).toDouble() / 1024.0;
    };
    for (const QString &line : QString::fromLatin1(rollup.readAll()).split(u'\n')) {
        if (line.startsWith(u"Rss:"_qs)) {
            memory.rssMb = kb(line);
        } else if (line.startsWith(u"Pss:"_qs)) {
            memory.pssMb = kb(line);
        } else if (line.startsWith(u"Anonymous:"_qs)) {
            memory.anonymousMb = kb(line);
        }
    }
    QFile status(u"/proc/%1/status"_qs.arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        const auto match = QRegularExpression(u"Threads:\\s+(\\d+)"_qs).match(QString::fromLatin1(status.readAll()));
        memory.threads = match.captured(1).toInt();
    }
    return memory;
}

// Watches the X server for the mapping of a top-level window of one process.
class MapWatcher
{
public:
    // Selects SubstructureNotify on the root, so MapNotify arrives for its direct children, which
    // may be window manager frames. On a connection error, setup stops and isConnected() reports
    // false.
    MapWatcher()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_pidAtom = atom("_NET_WM_PID");
        m_protocolsAtom = atom("WM_PROTOCOLS");
        m_deleteAtom = atom("WM_DELETE_WINDOW");
        xcb_flush(m_connection);
    }
    ~MapWatcher()
    {
        xcb_disconnect(m_connection);
    }

    bool isConnected() const
    {
        return !xcb_connection_has_error(m_connection);
    }

    // Handles events until `deadline` (monotonic ms); records when windows of `pid` map.
    void pump(qint64 pid, qint64 deadline)
    {
        // Each event is stamped when it is read rather than when the server sent it. The poll
        // below wakes as soon as the connection is readable, and waits at most 50 ms between
        // deadline checks.
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const qint64 at = monotonicMs();
                // The mask clears the bit that marks events generated by SendEvent, so those
                // events count too.
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                    // The mapped window can be a frame, so the process's window is looked for up
                    // to 3 levels below it.
                    if (const auto client = clientOf(map->window, pid, 3)) {
                        const QString title = titleOf(*client);
                        // Only the first map of each kind is kept. A window titled Tavlen is the
                        // main window, and any other window of the process is the overlay.
                        if (title == u"Tavlen"_qs && !mainMapped) {
                            mainMapped = at;
                            mainWindow = *client;
                        } else if (title != u"Tavlen"_qs && !overlayMapped) {
                            overlayMapped = at;
                        }
                    }
                }
                free(event);
            }
            // Returns only at the deadline, not when a window maps, so the memory sample below is
            // always taken at a fixed time after exec.
            const qint64 left = deadline - monotonicMs();
            if (left <= 0) {
                return;
            }
            pollfd fd { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
            ::poll(&fd, 1, int(std::min<qint64>(left, 50)));
        }
    }

    // Closes the window as the window manager's close button does.
    void close(xcb_window_t window)
    {
        // Sends a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. The application decides
        // whether and how to close.
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_protocolsAtom;
        message.data.data32[0] = m_deleteAtom;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(m_connection);
    }

    // False when the window is gone (no reply) or is not mapped.
    bool isViewable(xcb_window_t window)
    {
        auto *reply
            = xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return viewable;
    }

    std::optional<qint64> mainMapped;
    std::optional<qint64> overlayMapped;
    xcb_window_t mainWindow = XCB_WINDOW_NONE;

private:
    // Passing false as only_if_exists interns the atom if it doesn't exist yet. Returns
    // XCB_ATOM_NONE when there is no reply.
    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, false, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    }

    // Reads at most 256 32-bit units (1024 bytes), so a longer value is cut off. It is empty on
    // error or when the property is absent.
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        auto *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, false, window, name, type, 0, 256), nullptr);
        QByteArray value;
        if (reply) {
            value = QByteArray(
                static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        }
        free(reply);
        return value;
    }

    QString titleOf(xcb_window_t window)
    {
        // Qt writes the title as UTF8_STRING.
        return QString::fromUtf8(property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY));
    }

    // The window of `pid` at or below `window` (a window manager's frame holds the client).
    std::optional<xcb_window_t> clientOf(xcb_window_t window, qint64 pid, int depth)
    {
        // _NET_WM_PID is a single 32-bit CARDINAL. A window carrying it is either the answer or a
        // dead end: its children are not searched.
        const QByteArray value = property(window, m_pidAtom, XCB_ATOM_CARDINAL);
        if (value.size() == 4) {
            return *reinterpret_cast<const quint32 *>(value.constData()) == quint32(pid)
                ? std::optional<xcb_window_t>(window)
                : std::nullopt;
        }
        // depth counts the levels still allowed below the starting window.
        if (depth == 0) {
            return std::nullopt;
        }
        auto *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        std::optional<xcb_window_t> found;
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
                found = clientOf(children[i], pid, depth - 1);
            }
        }
        free(tree);
        return found;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    xcb_atom_t m_protocolsAtom = XCB_ATOM_NONE;
    xcb_atom_t m_deleteAtom = XCB_ATOM_NONE;
};

// A returning user's settings: onboarding done, permissions granted, offline, Super+F5.
void prepareProfile(const QString &configHome)
{
    // Written through the same classes the binary reads with, so keys and formats match. sync()
    // flushes to disk before the binary starts.
    QSettings store(TavlenBinary::settingsFile(configHome), QSettings::IniFormat);
    FakeLoginItemService loginItems;
    SettingsManager settings(&store, &loginItems);
    settings.setOfflineModeEnabled(true);
    AppState state(&store);
    state.setHasCompletedPermissions(true);
    UserOnboardingManager onboarding(&store, &settings);
    onboarding.completeOnboarding();
    FakeGlobalShortcutService shortcuts(&store);
    shortcuts.registerShortcut(startVoiceRecording().name, startVoiceRecording().defaultShortcut);
    // Keeps the default key code but replaces its modifier with Command.
    shortcuts.setShortcut(KeyboardShortcut { startVoiceRecording().defaultShortcut.keyCode, KeyboardShortcut::Command },
        startVoiceRecording().name);
    store.sync();
}

// A field stays empty when its step failed or was never reached. Times are in ms after exec.
struct Run {
    std::optional<double> windowMs;
    std::optional<double> overlayMs;
    std::optional<double> grabbedMs;
    std::optional<Memory> open;
    std::optional<Memory> closed;
    // Its speech recogniser process, where it runs one, with the window closed.
    std::optional<Memory> recognizerClosed;
    // The start-up's own timing lines: milliseconds after exec of the first of each.
    std::map<QString, double> marks;
};

// Matches lines like "  1234.567 timing: shortcut grabbed", seconds and milliseconds from the log
// pattern, and converts them to ms after start. With start 1234000 that line gives 567.
// try_emplace keeps the first line of each name.
std::map<QString, double> timingMarks(const QString &log, qint64 start)
{
    std::map<QString, double> marks;
    static const QRegularExpression line(
        u"^\\s*(\\d+)\\.(\\d{3}) timing: (.*)$"_qs, QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(log); it.hasNext();) {
        const auto match = it.next();
        marks.try_emplace(
            match.captured(3), double(match.captured(1).toLongLong() * 1000 + match.captured(2).toLongLong() - start));
    }
    return marks;
}

Run runOnce(const QString &binary, const QStringList &extraEnv, int openSeconds, int closedSeconds, int mappings)
{
    Run run;
    // The directory is deleted when runOnce returns, so every run starts from an empty profile.
    QTemporaryDir profile;
    const QString configHome = profile.filePath(u"config"_qs);
    prepareProfile(configHome);
    QProcessEnvironment env = TavlenBinary::environment(configHome);
    // A fresh profile: also no caches or data from an earlier start.
    env.insert(u"XDG_CACHE_HOME"_qs, profile.filePath(u"cache"_qs));
    env.insert(u"XDG_DATA_HOME"_qs, profile.filePath(u"data"_qs));
    // Turns on the categories that write the timing lines, and stamps each line with the same
    // clock as start.
    env.insert(u"QT_LOGGING_RULES"_qs, u"tavlen.platform.shortcuts.debug=true;tavlen.app.startup.debug=true"_qs);
    env.insert(u"QT_MESSAGE_PATTERN"_qs, u"%{time boot} %{message}"_qs);
    for (const QString &pair : extraEnv) {
        // Splits at the first '=', so a value may itself contain '='. Inserted last, so these
        // override the settings above.
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    }
    const QString logFile = profile.filePath(u"stderr.log"_qs);

    MapWatcher watcher;
    // Checked before the process starts, so a missing X connection leaves an empty run and no
    // process to stop.
    if (!watcher.isConnected()) {
        return run;
    }
    QProcess tavlen;
    tavlen.setProcessEnvironment(env);
    // tavlen's stdout goes to this terminal, and its stderr goes to the log that timingMarks
    // parses.
    tavlen.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    tavlen.setStandardErrorFile(logFile);
    // Read just before start(), so every figure is measured from exec.
    const qint64 start = monotonicMs();
    tavlen.start(binary, {});
    if (!tavlen.waitForStarted(5000)) {
        return run;
    }
    // The open memory is sampled openSeconds after exec, whether or not the window mapped.
    watcher.pump(tavlen.processId(), start + openSeconds * 1000);
    run.open = memoryOf(tavlen.processId());
    if (watcher.mainMapped) {
        run.windowMs = double(*watcher.mainMapped - start);
        watcher.close(watcher.mainWindow);
        const qint64 closedAt = monotonicMs();
        watcher.pump(tavlen.processId(), closedAt + closedSeconds * 1000);
        // Closed figures are taken only if the window is really gone, so a process that kept it
        // open reports none.
        if (!watcher.isViewable(watcher.mainWindow)) {
            run.closed = memoryOf(tavlen.processId());
            // A zero pid means no recogniser process was found, and it is skipped.
            if (const qint64 recognizer = TavlenBinary::recognizerOf(tavlen.processId())) {
                run.recognizerClosed = memoryOf(recognizer);
            }
            printLargestMappings(tavlen.processId(), mappings);
        }
    }
    if (watcher.overlayMapped) {
        run.overlayMs = double(*watcher.overlayMapped - start);
    }
    // The log is read after the process has stopped, so it holds everything the process wrote.
    TavlenBinary::stop(tavlen);
    QFile log(logFile);
    if (log.open(QIODevice::ReadOnly)) {
        run.marks = timingMarks(QString::fromUtf8(log.readAll()), start);
        if (const auto grabbed = run.marks.find(u"shortcut grabbed"_qs); grabbed != run.marks.end()) {
            run.grabbedMs = grabbed->second;
        }
    }
    return run;
}

// Sorts its copy. For an even count the median is the mean of the middle two values. {10, 30, 20}
// gives median 20, max 30, n=3, and an empty list gives "none".
QString summary(QList<double> values, const QString &unit)
{
    if (values.isEmpty()) {
        return u"none"_qs;
    }
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return u"median %1 %3, max %2 %3 (n=%4)"_qs.arg(median, 0, 'f', 0).arg(values.last(), 0, 'f', 0).arg(unit).arg(n);
}

// Skips runs where the field is empty, so n can be smaller than the number of runs.
template<typename Field> QList<double> collect(const QList<Run> &runs, Field field)
{
    QList<double> values;
    for (const Run &run : runs) {
        if (const auto value = field(run)) {
            values.append(*value);
        }
    }
    return values;
}

QString cell(const std::optional<double> &value)
{
    return value ? QString::number(*value, 'f', 0) : u"-"_qs;
}
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The profile is written by the classes the binary reads it with: keep their logs out.
    QLoggingCategory::setFilterRules(u"tavlen.*.debug=false"_qs);
    QCommandLineParser parser;
    parser.addHelpOption();
    // A non-numeric value turns into 0 runs, which leaves only headings and "none" summaries.
    const QCommandLineOption runsOption({ u"n"_qs, u"runs"_qs }, u"Starts to measure."_qs, u"runs"_qs, u"5"_qs);
    const QCommandLineOption binaryOption(
        u"binary"_qs, u"The tavlen binary."_qs, u"path"_qs, TestPaths::binaryDir() + u"/src/app/tavlen"_qs);
    const QCommandLineOption envOption(u"env"_qs, u"Extra environment for tavlen."_qs, u"name=value"_qs);
    const QCommandLineOption mappingsOption(
        u"mappings"_qs, u"Prints the largest mappings of each run once closed."_qs, u"count"_qs, u"0"_qs);
    parser.addOptions({ runsOption, binaryOption, envOption, mappingsOption });
    parser.process(app);
    // Checked before any X connection is tried.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        out << "no DISPLAY: source the test desktop's env first\n";
        return 1;
    }

    const int runs = parser.value(runsOption).toInt();
    const QString binary = parser.value(binaryOption);
    out << "binary: " << binary << "\n";
    if (!parser.values(envOption).isEmpty()) {
        out << "environment: " << parser.values(envOption).join(u' ') << "\n";
    }
    out << "run  window  shortcut  overlay |  open: RSS  PSS  anon thr | closed: RSS  PSS  anon thr   (ms, MB)\n";
    out.flush();
    QList<Run> results;
    for (int i = 0; i < runs; ++i) {
        // 8 and 5 are the seconds named in the summary labels below.
        const Run run = runOnce(binary, parser.values(envOption), 8, 5, parser.value(mappingsOption).toInt());
        results.append(run);
        const auto memory = [](const std::optional<Memory> &m) {
            return m ? u"%1 %2 %3 %4"_qs.arg(m->rssMb, 5, 'f', 0)
                           .arg(m->pssMb, 4, 'f', 0)
                           .arg(m->anonymousMb, 5, 'f', 0)
                           .arg(m->threads, 3)
                     : u"       -"_qs;
        };
        out << QString::number(i + 1).leftJustified(4) << cell(run.windowMs).rightJustified(7)
            << cell(run.grabbedMs).rightJustified(10) << cell(run.overlayMs).rightJustified(9) << " |    "
            << memory(run.open) << " |     " << memory(run.closed) << " | recogniser: " << memory(run.recognizerClosed)
            << "\n";
        out.flush();
    }

    // Builds an accessor for the open or closed snapshot and one Memory field, so collect and
    // summary serve each row.
    const auto memoryField = [](bool open, double Memory::*field) {
        return [open, field](const Run &run) -> std::optional<double> {
            const auto &memory = open ? run.open : run.closed;
            return memory ? std::optional<double>(*memory.*field) : std::nullopt;
        };
    };
    out << "\nexec to main window mapped:    "
        << summary(collect(results,
                       [](const Run &r) {
                           return r.windowMs;
                       }),
               u"ms"_qs)
        << "\nexec to shortcut grabbed:      "
        << summary(collect(results,
                       [](const Run &r) {
                           return r.grabbedMs;
                       }),
               u"ms"_qs)
        << "\nexec to overlay mapped:        "
        << summary(collect(results,
                       [](const Run &r) {
                           return r.overlayMs;
                       }),
               u"ms"_qs);
    // Marks are merged across runs by name and printed in name order, not in time order.
    std::map<QString, QList<double>> marks;
    for (const Run &run : results) {
        for (const auto &[what, at] : run.marks) {
            marks[what].append(at);
        }
    }
    out << "\nthe start-up's timing lines, ms after exec:";
    for (const auto &[what, values] : marks) {
        out << "\n  " << what.leftJustified(30) << summary(values, u"ms"_qs);
    }
    for (const bool open : { true, false }) {
        const QString when = open ? u"window open, 8 s after exec"_qs : u"5 s after closing the window"_qs;
        out << "\n"
            << when << ":\n  RSS       " << summary(collect(results, memoryField(open, &Memory::rssMb)), u"MB"_qs)
            << "\n  PSS       " << summary(collect(results, memoryField(open, &Memory::pssMb)), u"MB"_qs)
            << "\n  anonymous " << summary(collect(results, memoryField(open, &Memory::anonymousMb)), u"MB"_qs);
    }
    // The recogniser process is summarised by RSS and PSS only.
    const auto recognizerField = [](double Memory::*field) {
        return [field](const Run &run) -> std::optional<double> {
            return run.recognizerClosed ? std::optional<double>(*run.recognizerClosed.*field) : std::nullopt;
        };
    };
    out << "\nits recogniser process, 5 s after closing the window:\n  RSS       "
        << summary(collect(results, recognizerField(&Memory::rssMb)), u"MB"_qs) << "\n  PSS       "
        << summary(collect(results, recognizerField(&Memory::pssMb)), u"MB"_qs);
    out << "\n";
    return 0;
}
