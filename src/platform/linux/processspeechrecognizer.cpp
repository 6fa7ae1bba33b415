#include "processspeechrecognizer.h"

#include "speechrecognizerprotocol.h"

#include <QFile>
#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcRecognizerProcess, "tavlen.platform.recognizer")

using namespace SpeechRecognizerProtocol;

namespace
{
QString joined(const QString &first, const QString &second)
{
    return first.isEmpty() || second.isEmpty() ? first + second : first + u' ' + second;
}

qsizetype wordCount(const QString &text)
{
    return text.split(u' ', Qt::SkipEmptyParts).size();
}

// Stopped by a signal or a debugger: it reads nothing until resumed.
bool isStopped(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_qs.arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    // "pid (name) state ..."
    const QByteArray line = stat.read(512);
    const qsizetype at = line.lastIndexOf(')') + 2;
    return at > 1 && at < line.size() && (line.at(at) == 'T' || line.at(at) == 't');
}
}

ProcessSpeechRecognizer::ProcessSpeechRecognizer(QObject *parent) : ProcessSpeechRecognizer(Options(), parent)
{ }

ProcessSpeechRecognizer::ProcessSpeechRecognizer(Options options, QObject *parent)
    : SpeechRecognizer(parent), m_options(std::move(options))
{
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &ProcessSpeechRecognizer::hung);
    m_restart.setSingleShot(true);
    connect(&m_restart, &QTimer::timeout, this, [this] {
        if (!m_process) {
            startProcess();
        }
    });
}

ProcessSpeechRecognizer::~ProcessSpeechRecognizer()
{
    if (!m_process) {
        return;
    }
    // It holds nothing to save. Not asked to end by closing its input: one that is stopped,
    // hung, loading its model or deep in a replay would not end at once, and the quit that ends
    // Tavlen has a bound.
    m_process->disconnect(this);
    m_process->kill();
    m_process->waitForFinished(1000);
}

QCoro::Task<bool> ProcessSpeechRecognizer::authorize()
{
    if (m_available) {
        co_return true;
    }
    if (!m_process) {
        // Asked for: no waiting for the next restart.
        m_restart.stop();
        startProcess();
    } else if (m_load == Load::failed) {
        m_load = Load::loading;
        send(load);
        watch(true);
        noteLoadingFor();
    }
    // One load for all who ask meanwhile, reported once, within the load bound.
    const auto loaded = co_await qCoro(this, &ProcessSpeechRecognizer::loadFinished);
    co_return loaded;
}

bool ProcessSpeechRecognizer::supportsLocale(const QLocale &locale) const
{
    return locale.language() == m_options.locale.language() && locale.territory() == m_options.locale.territory();
}

bool ProcessSpeechRecognizer::isAvailable() const
{
    return m_available;
}

QString ProcessSpeechRecognizer::unavailableReason() const
{
    return m_available ? QString() : m_unavailableReason;
}

qint64 ProcessSpeechRecognizer::processId() const
{
    return m_process ? m_process->processId() : 0;
}

qsizetype ProcessSpeechRecognizer::keptAudioBytes() const
{
    return m_live ? m_live->audio.size() : 0;
}

bool ProcessSpeechRecognizer::isLoadingFor(quint64 task) const
{
    return task && m_live && m_live->id == task && !m_live->failed && m_process && m_load == Load::loading;
}

// Said whenever it changes, so that a stop waiting on the task knows that its silence is a load,
// which has a bound of its own here.
void ProcessSpeechRecognizer::noteLoadingFor()
{
    const quint64 now = m_live && isLoadingFor(m_live->id) ? m_live->id : 0;
    const quint64 before = std::exchange(m_loadingFor, now);
    if (now == before) {
        return;
    }
    if (before) {
        Q_EMIT loadingForChanged(before, false);
    }
    if (now) {
        Q_EMIT loadingForChanged(now, true);
    }
}

void ProcessSpeechRecognizer::startProcess()
{
    auto *created = new QProcess(this);
    m_process = created;
    // A report queued from a process already replaced finds it gone or different.
    QPointer<QProcess> process(created);
    m_reader = {};
    // The recogniser's own messages (the library's failed check among them) go to our log.
    created->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(created, &QProcess::readyReadStandardOutput, this, &ProcessSpeechRecognizer::readFrames);
    // Queued: a failed start is reported inside start(), and a death is handled in one place.
    connect(
        created, &QProcess::finished, this,
        [this, process] {
            processEnded(process);
        },
        Qt::QueuedConnection);
    connect(
        created, &QProcess::errorOccurred, this,
        [this, process](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                processEnded(process);
            } else if (error == QProcess::WriteError && process && process->state() != QProcess::NotRunning) {
                // It cannot be spoken to any more; its end starts another.
                endProcess(process, End::unwritable);
            }
        },
        Qt::QueuedConnection);
    m_endingAs.reset();
    m_gaveAnEnd = false;
    created->start(m_options.program, m_options.arguments);
    m_startedAt.start();
    m_load = Load::loading;
    send(load);
    giveLiveTask();
    watch(true);
    noteLoadingFor();
    Q_EMIT processStarted();
}

// A new process takes over the running task: the audio from its last pause on (the text before
// that is settled and kept here), and its end if it came. The process works on it once its model
// is in.
void ProcessSpeechRecognizer::giveLiveTask()
{
    if (!m_live || m_live->failed) {
        return;
    }
    Task &task = *m_live;
    task.offset = task.settledAt;
    task.before = task.settled;
    task.taken = task.offset;
    const quint64 id = task.id;
    const bool ending = task.ending;
    // Copied: a send that fails ends the process and may change the task.
    const QByteArray kept = task.audio;
    QByteArray from;
    ProcessFrameData::appendNumber(from, quint64(task.offset));
    sendForTask(start, id, from);
    for (qsizetype at = 0; at < kept.size(); at += replayChunkBytes) {
        sendForTask(audio, id, kept.mid(at, replayChunkBytes));
    }
    if (ending) {
        sendForTask(end, id);
    }
}

// After deaths in a row of processes that did not stay up, the next waits longer each time, so a
// recogniser the system keeps ending does not load its model over and over.
void ProcessSpeechRecognizer::restartLater()
{
    if (m_process || m_restart.isActive()) {
        return;
    }
    const std::chrono::milliseconds delay = restartDelay();
    if (delay.count() == 0) {
        startProcess();
        return;
    }
    m_available = false;
    m_unavailableReason = u"The speech recognizer keeps stopping."_qs;
    m_restart.start(delay);
}

std::chrono::milliseconds ProcessSpeechRecognizer::restartDelay() const
{
    const std::vector<std::chrono::milliseconds> &delays = m_options.restartDelays;
    return m_quickDeaths == 0 || delays.empty() ? std::chrono::milliseconds(0)
                                                : delays.at(std::min<size_t>(m_quickDeaths - 1, delays.size() - 1));
}

void ProcessSpeechRecognizer::send(quint8 kind, const QByteArray &payload)
{
    if (!m_process) {
        return;
    }
    if (m_process->write(ProcessFrame::encode(kind, payload)) < 0) {
        endProcess(m_process, End::unwritable);
        return;
    }
    writeNow();
}

// QProcess (Qt 6.4) only buffers a write: it writes to the pipe when its write notifier fires, on
// a later turn of the event loop and one buffered frame a turn, so the stop's last audio and its
// end waited behind whatever the GUI thread did next (drawing the overlay among it), often 10 ms.
// Written now as far as the pipe takes it, never waiting: the pipe is non-blocking and the poll
// has no timeout. What a stopped or slow recogniser does not take stays buffered for the notifier.
void ProcessSpeechRecognizer::writeNow()
{
    const QScopedValueRollback writing(m_writing, true);
    while (m_process && m_process->state() == QProcess::Running && m_process->bytesToWrite() > 0
        && m_process->waitForBytesWritten(0)) { }
}

void ProcessSpeechRecognizer::sendForTask(quint8 kind, quint64 task, const QByteArray &rest)
{
    QByteArray payload;
    ProcessFrameData::appendNumber(payload, task);
    send(kind, payload + rest);
}

// Work given and not yet answered: the model load, audio not yet reported worked through, an end.
bool ProcessSpeechRecognizer::hasWorkOutstanding() const
{
    if (!m_process) {
        return false;
    }
    if (m_load == Load::loading || !m_endingEarlier.isEmpty()) {
        return true;
    }
    return m_live && !m_live->failed && (m_live->ending || m_live->taken < m_live->received);
}

// The bound runs from the last sign of progress while there is work; it is not a bound on the
// work itself, so a recogniser running far behind on a busy machine is not taken for hung.
void ProcessSpeechRecognizer::watch(bool progressed)
{
    if (!hasWorkOutstanding()) {
        m_watchdog.stop();
        return;
    }
    if (progressed || !m_watchdog.isActive()) {
        m_watchdog.start(m_load == Load::loading ? m_options.loadBound : m_options.progressBound);
    }
}

void ProcessSpeechRecognizer::hung()
{
    QProcess *process = m_process;
    if (!process || !hasWorkOutstanding()) {
        return;
    }
    // What it sent meanwhile is progress.
    if (readFrames() || process != m_process) {
        return;
    }
    const End end = m_load == Load::loading ? End::loadTooLong : End::hung;
    // Handled as a death now: a stopped process is not waited for.
    endProcess(process, end);
    processEnded(process, end);
}

void ProcessSpeechRecognizer::failLoad(const QString &reason)
{
    m_load = Load::none;
    m_available = false;
    m_unavailableReason = reason;
    Q_EMIT loadFinished(false);
}

quint64 ProcessSpeechRecognizer::startTask()
{
    if (m_live && m_live->ending) {
        m_endingEarlier.insert(m_live->id, m_live->before);
    }
    m_live.reset();
    // A process stopped between dictations is replaced before the task needs it.
    if (m_process && isStopped(m_process->processId())) {
        endProcess(m_process, End::foundStopped);
        processEnded(m_process, End::foundStopped);
    }
    if (!m_process) {
        m_restart.stop();
        startProcess();
    }
    const quint64 task = ++m_lastTask;
    m_live = Task { .id = task };
    sendForTask(start, task);
    noteLoadingFor();
    return task;
}

void ProcessSpeechRecognizer::appendAudio(quint64 task, const QByteArray &pcm)
{
    if (!m_live || m_live->id != task || m_live->ending || m_live->failed || pcm.isEmpty()) {
        return;
    }
    m_live->audio.append(pcm);
    m_live->received += pcm.size();
    sendForTask(audio, task, pcm);
    watch(false);
}

void ProcessSpeechRecognizer::endAudio(quint64 task)
{
    if (m_live && m_live->id == task && !m_live->failed) {
        m_live->ending = true;
        sendForTask(end, task);
        watch(false);
        return;
    }
    if (m_live && m_live->id == task) {
        m_live.reset();
        noteLoadingFor();
    }
    // Nothing more will come for it: the waiter hears so on the next turn of the loop.
    QTimer::singleShot(0, this, [this, task] {
        Q_EMIT taskEnded(task);
    });
}

void ProcessSpeechRecognizer::cancelTask(quint64 task)
{
    m_endingEarlier.remove(task);
    if (m_live && m_live->id == task) {
        m_live.reset();
        sendForTask(cancel, task);
    }
    watch(false);
    noteLoadingFor();
}

bool ProcessSpeechRecognizer::readFrames()
{
    if (m_writing) {
        // QProcess reads what the recogniser sent while a write polls the pipes: handled on the
        // next turn of the loop, not inside a send.
        QMetaObject::invokeMethod(
            this,
            [this] {
                readFrames();
            },
            Qt::QueuedConnection);
        return false;
    }
    QProcess *process = m_process;
    if (!process) {
        return false;
    }
    const QByteArray bytes = process->readAllStandardOutput();
    if (bytes.isEmpty()) {
        return false;
    }
    m_reader.append(bytes);
    while (auto frame = m_reader.next()) {
        handle(*frame);
        if (m_process != process) {
            return true;
        }
    }
    if (m_reader.isBroken()) {
        endProcess(process, End::unreadable);
        return true;
    }
    watch(true);
    return true;
}

void ProcessSpeechRecognizer::handle(const ProcessFrame &frame)
{
    if (frame.kind == loaded) {
        if (m_load != Load::loading) {
            return;
        }
        const bool ok = !frame.payload.isEmpty() && frame.payload.at(0) == 1;
        if (!ok) {
            m_load = Load::failed;
            m_available = false;
            m_unavailableReason
                = u"The speech model could not be loaded. Install the pocketsphinx-en-us package and try again."_qs;
            noteLoadingFor();
            Q_EMIT loadFinished(false);
            return;
        }
        m_load = Load::loaded;
        m_available = true;
        m_unavailableReason.clear();
        noteLoadingFor();
        Q_EMIT loadFinished(true);
        return;
    }
    qsizetype offset = 0;
    const std::optional<quint64> task = ProcessFrameData::readNumber(frame.payload, offset);
    if (!task) {
        return;
    }
    // It worked a dictation through to its end.
    m_gaveAnEnd = m_gaveAnEnd || frame.kind == ended;
    const bool live = m_live && m_live->id == *task;
    if (!live && !m_endingEarlier.contains(*task)) {
        // A cancelled task's results are never delivered.
        return;
    }
    switch (frame.kind) {
    case result:
        if (frame.payload.size() > offset) {
            const bool isFinal = frame.payload.at(offset) == 1;
            handleResult(*task, QString::fromUtf8(frame.payload.mid(offset + 1)), isFinal);
        }
        return;
    case error:
        Q_EMIT errorOccurred(*task, QString::fromUtf8(frame.payload.mid(offset)));
        return;
    case taken:
        if (live) {
            m_live->taken = qint64(ProcessFrameData::readNumber(frame.payload, offset).value_or(0));
            Q_EMIT audioTaken(*task, m_live->taken);
        }
        return;
    case settled:
        if (live) {
            const qint64 at = qint64(ProcessFrameData::readNumber(frame.payload, offset).value_or(0));
            if (at > m_live->settledAt && at <= m_live->received) {
                // The audio up to a pause is never given again: a copy of the rest, so that the
                // memory of what went before goes too.
                m_live->audio = m_live->audio.sliced(qsizetype(at - m_live->settledAt));
                m_live->settledAt = at;
                m_live->settled = joined(m_live->before, QString::fromUtf8(frame.payload.mid(offset)));
                Q_EMIT textSettled(*task, at, m_live->settled);
            }
        }
        return;
    case ended:
        handleEnded(*task);
        return;
    default:
        return;
    }
}

void ProcessSpeechRecognizer::handleResult(quint64 task, const QString &text, bool isFinal)
{
    if (!m_live || m_live->id != task) {
        Q_EMIT resultReady(task, joined(m_endingEarlier.value(task), text), isFinal);
        return;
    }
    const QString whole = joined(m_live->before, text);
    // A process given the audio again after a death has not yet caught up: what it says is no
    // news, and the user is not shown less than before.
    if (!isFinal && m_live->taken < m_live->diedAt && wordCount(whole) < wordCount(m_live->shown)) {
        return;
    }
    m_live->shown = whole;
    m_live->finalDelivered = m_live->finalDelivered || isFinal;
    Q_EMIT resultReady(task, whole, isFinal);
}

void ProcessSpeechRecognizer::handleEnded(quint64 task)
{
    // The process given only the audio after the last pause may have heard nothing more.
    if (m_live && m_live->id == task) {
        if (!m_live->finalDelivered && !m_live->before.isEmpty()) {
            Q_EMIT resultReady(task, m_live->before, true);
        }
    } else if (const QString before = m_endingEarlier.value(task); !before.isEmpty()) {
        Q_EMIT resultReady(task, before, true);
    }
    finishTask(task);
}

void ProcessSpeechRecognizer::finishTask(quint64 task)
{
    if (m_live && m_live->id == task) {
        m_live.reset();
    }
    m_endingEarlier.remove(task);
    noteLoadingFor();
    Q_EMIT taskEnded(task);
}

void ProcessSpeechRecognizer::endProcess(QProcess *process, End why)
{
    if (process == m_process) {
        m_endingAs = why;
    }
    process->kill();
}

void ProcessSpeechRecognizer::processEnded(QProcess *process, End end)
{
    if (!process || process != m_process) {
        return;
    }
    // What it said before it died counts.
    readFrames();
    if (process != m_process) {
        return;
    }
    if (end == End::byItself && m_endingAs) {
        end = *m_endingAs;
    }
    // Tavlen's own kills are recorded (endProcess): a SIGKILL without one came from the
    // out-of-memory killer or a user.
    const bool killedFromOutside
        = end == End::byItself && process->exitStatus() == QProcess::CrashExit && process->exitCode() == SIGKILL;
    const bool wasLoading = m_load == Load::loading;
    const bool modelMissing = m_load == Load::failed;
    // One that never had its model in never stayed up, however long its load took; one that gave
    // a dictation its end did, however soon it ended after.
    const bool stayedUp = m_load == Load::loaded
        && (m_gaveAnEnd || (m_startedAt.isValid() && m_startedAt.elapsed() >= m_options.stableAfter.count()));
    m_quickDeaths = stayedUp ? 0 : m_quickDeaths + 1;
    m_process = nullptr;
    m_load = Load::none;
    m_endingAs.reset();
    m_watchdog.stop();
    process->disconnect(this);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
    } else {
        // Killed as hung: gone once its end is collected.
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
    // A load that ended is over for the task, also when the next starts at once: a stop waiting
    // on the task tells one load from the next.
    noteLoadingFor();
    Q_EMIT processDied();

    // No final text will come for an earlier task; its waiter is not left hanging.
    const QHash<quint64, QString> earlier = std::exchange(m_endingEarlier, {});
    for (auto it = earlier.begin(); it != earlier.end(); ++it) {
        if (!it.value().isEmpty()) {
            Q_EMIT resultReady(it.key(), it.value(), true);
        }
        Q_EMIT taskEnded(it.key());
    }
    if (wasLoading) {
        failLoad(end == End::loadTooLong ? u"The speech model did not load in time."_qs
                : m_quickDeaths > 1      ? u"The speech recognizer keeps stopping."_qs
                                         : u"The speech recognizer stopped while loading its model."_qs);
    }
    enum class Then { replay, restartLater, failTask, waitForAsk };
    Then then = modelMissing ? Then::waitForAsk : Then::restartLater;
    if (m_live && !m_live->failed) {
        const Task &task = *m_live;
        if (wasLoading || (task.restarts > 0 && task.taken <= task.offset)) {
            // It worked on none of the audio it was given (it died while loading, or as soon as
            // its model was in): it did not die of that audio. A start that failed, tried again
            // as any other, and the next process is given the audio.
            then = Then::restartLater;
        } else if (task.restarts > 0 && task.taken <= task.diedAt && killedFromOutside) {
            // Killed while it caught up with where the last one died: the speech library never
            // sends SIGKILL, so that audio did not end it. A start that failed, as above.
            then = Then::restartLater;
        } else if (task.restarts > 0 && task.taken <= task.diedOfItAt) {
            // Given this audio again, it died working on it before it got past where the last one
            // died of it: the audio itself ends the recogniser.
            then = Then::failTask;
        } else {
            // The user's words first: the task goes on at once, whatever the deaths before.
            then = Then::replay;
        }
    }
    // Every end is told (the back-off bounds how often), with what comes next.
    const std::chrono::milliseconds delay = then == Then::replay ? std::chrono::milliseconds(0) : restartDelay();
    const QString next = then == Then::waitForAsk ? u"the next starts when the model is asked for"_qs
        : delay.count() == 0                      ? u"the next starts at once"_qs
                             : u"the next starts in %1 s"_qs.arg(QString::number(double(delay.count()) / 1000.0));
    const QString inRow
        = stayedUp ? u"after it had stayed up"_qs : u"before it stayed up (%1 in a row)"_qs.arg(m_quickDeaths);
    qCWarning(lcRecognizerProcess).noquote()
        << u"the recogniser process %1 %2; %3"_qs.arg(describeEnd(*process, end), inRow, next);
    switch (then) {
    case Then::replay:
        replay(killedFromOutside);
        break;
    case Then::failTask:
        failLiveTask();
        restartLater();
        break;
    case Then::restartLater:
        restartLater();
        break;
    case Then::waitForAsk:
        // A model that is not there is asked for again only when someone asks.
        break;
    }
    noteLoadingFor();
}

QString ProcessSpeechRecognizer::describeEnd(const QProcess &process, End end) const
{
    const auto seconds = [](std::chrono::milliseconds bound) {
        return QString::number(double(bound.count()) / 1000.0);
    };
    switch (end) {
    case End::hung:
        return u"made no progress for %1 s and was ended as hung"_qs.arg(seconds(m_options.progressBound));
    case End::loadTooLong:
        return u"did not load its model within %1 s and was ended as hung"_qs.arg(seconds(m_options.loadBound));
    case End::foundStopped:
        return u"was found stopped and was ended"_qs;
    case End::unreadable:
        return u"sent something unreadable and was ended"_qs;
    case End::unwritable:
        return u"could not be written to and was ended"_qs;
    case End::byItself:
        break;
    }
    if (process.error() == QProcess::FailedToStart) {
        return u"could not be started (%1)"_qs.arg(process.errorString());
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        // Qt gives the signal's number as the exit code of a crash.
        return u"crashed (signal %1)"_qs.arg(process.exitCode());
    }
    return u"exited (code %1)"_qs.arg(process.exitCode());
}

// The text so far stays with the task's owner; the next dictation gets a fresh process.
void ProcessSpeechRecognizer::failLiveTask()
{
    qCWarning(lcRecognizerProcess) << "the recogniser process died again on the same audio";
    m_live->failed = true;
    const quint64 id = m_live->id;
    const bool ending = m_live->ending;
    Q_EMIT errorOccurred(id, QStringLiteral("The speech recognizer stopped twice on this recording"));
    if (ending && m_live && m_live->id == id) {
        m_live.reset();
        Q_EMIT taskEnded(id);
    }
}

void ProcessSpeechRecognizer::replay(bool killedFromOutside)
{
    Task &task = *m_live;
    ++task.restarts;
    task.diedAt = std::max(task.diedAt, task.taken);
    // A kill from outside says nothing of where the audio ends the recogniser.
    if (!killedFromOutside) {
        task.diedOfItAt = std::max(task.diedOfItAt, task.taken);
    }
    // What was settled at the last pause stays; the rest is recognised again.
    m_restart.stop();
    startProcess();
}
