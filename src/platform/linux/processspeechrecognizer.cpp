#include "processspeechrecognizer.h"

#include "speechrecognizerprotocol.h"

#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <QTimer>
#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcRecognizerProcess, "tavlen.platform.recognizer")

using namespace SpeechRecognizerProtocol;

ProcessSpeechRecognizer::ProcessSpeechRecognizer(QObject *parent) : ProcessSpeechRecognizer(Options(), parent)
{ }

ProcessSpeechRecognizer::ProcessSpeechRecognizer(Options options, QObject *parent)
    : SpeechRecognizer(parent), m_options(std::move(options))
{ }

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
        startProcess();
    } else if (m_load == Load::failed) {
        m_load = Load::loading;
        send(load);
    }
    // One load for all who ask meanwhile, reported once.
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

qint64 ProcessSpeechRecognizer::processId() const
{
    return m_process ? m_process->processId() : 0;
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
                process->kill();
            }
        },
        Qt::QueuedConnection);
    created->start(m_options.program, m_options.arguments);
    m_load = Load::loading;
    send(load);
}

void ProcessSpeechRecognizer::send(quint8 kind, const QByteArray &payload)
{
    if (!m_process) {
        return;
    }
    if (m_process->write(ProcessFrame::encode(kind, payload)) < 0) {
        m_process->kill();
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

quint64 ProcessSpeechRecognizer::startTask()
{
    if (!m_process) {
        startProcess();
    }
    if (m_live && m_live->ending) {
        m_endingEarlier.insert(m_live->id);
    }
    const quint64 task = ++m_lastTask;
    m_live = Task { .id = task };
    sendForTask(start, task);
    return task;
}

void ProcessSpeechRecognizer::appendAudio(quint64 task, const QByteArray &pcm)
{
    if (!m_live || m_live->id != task || m_live->ending || m_live->failed || pcm.isEmpty()) {
        return;
    }
    m_live->audio.append(pcm);
    sendForTask(audio, task, pcm);
}

void ProcessSpeechRecognizer::endAudio(quint64 task)
{
    if (m_live && m_live->id == task && !m_live->failed) {
        m_live->ending = true;
        sendForTask(end, task);
        return;
    }
    if (m_live && m_live->id == task) {
        m_live.reset();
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
}

void ProcessSpeechRecognizer::readFrames()
{
    if (m_writing) {
        // QProcess reads what the recogniser sent while a write polls the pipes: handled on the
        // next turn of the loop, not inside a send.
        QMetaObject::invokeMethod(this, &ProcessSpeechRecognizer::readFrames, Qt::QueuedConnection);
        return;
    }
    QProcess *process = m_process;
    if (!process) {
        return;
    }
    m_reader.append(process->readAllStandardOutput());
    while (auto frame = m_reader.next()) {
        handle(*frame);
        if (m_process != process) {
            return;
        }
    }
    if (m_reader.isBroken()) {
        qCWarning(lcRecognizerProcess) << "the recogniser process sent something unreadable";
        process->kill();
    }
}

void ProcessSpeechRecognizer::handle(const ProcessFrame &frame)
{
    if (frame.kind == loaded) {
        const bool ok = !frame.payload.isEmpty() && frame.payload.at(0) == 1;
        m_load = ok ? Load::loaded : Load::failed;
        m_available = ok;
        Q_EMIT loadFinished(ok);
        return;
    }
    qsizetype offset = 0;
    const std::optional<quint64> task = ProcessFrameData::readNumber(frame.payload, offset);
    if (!task) {
        return;
    }
    const bool live = m_live && m_live->id == *task;
    if (!live && !m_endingEarlier.contains(*task)) {
        // A cancelled task's results are never delivered.
        return;
    }
    switch (frame.kind) {
    case result:
        if (frame.payload.size() > offset) {
            const bool isFinal = frame.payload.at(offset) == 1;
            Q_EMIT resultReady(*task, QString::fromUtf8(frame.payload.mid(offset + 1)), isFinal);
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
    case ended:
        finishTask(*task);
        return;
    default:
        return;
    }
}

void ProcessSpeechRecognizer::finishTask(quint64 task)
{
    if (m_live && m_live->id == task) {
        m_live.reset();
    }
    m_endingEarlier.remove(task);
    Q_EMIT taskEnded(task);
}

void ProcessSpeechRecognizer::processEnded(QProcess *process)
{
    if (!process || process != m_process) {
        return;
    }
    // What it said before it died counts.
    readFrames();
    if (process != m_process) {
        return;
    }
    qCWarning(lcRecognizerProcess).nospace()
        << "the recogniser process ended (" << (process->exitStatus() == QProcess::CrashExit ? "crash" : "exit")
        << ", code " << process->exitCode() << ')';
    const bool wasLoaded = m_load == Load::loaded;
    const bool wasLoading = m_load == Load::loading;
    m_process = nullptr;
    m_load = Load::none;
    process->disconnect(this);
    process->deleteLater();
    Q_EMIT processDied();

    // No final text will come for an earlier task; its waiter is not left hanging.
    const QSet<quint64> earlier = std::exchange(m_endingEarlier, {});
    for (const quint64 task : earlier) {
        Q_EMIT taskEnded(task);
    }
    if (m_live && !m_live->failed) {
        replay();
        return;
    }
    if (wasLoading) {
        // A process that dies while loading is not started again until asked.
        m_available = false;
        Q_EMIT loadFinished(false);
        return;
    }
    // Between dictations: a new process, loaded at once, for the next one.
    if (wasLoaded) {
        startProcess();
    }
}

void ProcessSpeechRecognizer::replay()
{
    Task &task = *m_live;
    // The process given this audio again died before it got past it: the audio itself ends
    // the recogniser. The text so far stays with the task's owner.
    if (task.restarts > 0 && task.taken <= task.replayed) {
        qCWarning(lcRecognizerProcess) << "the recogniser process died again on the same audio";
        task.failed = true;
        const quint64 id = task.id;
        const bool ending = task.ending;
        Q_EMIT errorOccurred(id, QStringLiteral("The speech recognizer stopped twice on this recording"));
        if (ending && m_live && m_live->id == id) {
            m_live.reset();
            Q_EMIT taskEnded(id);
        }
        // The next dictation gets a fresh process.
        if (!m_process) {
            startProcess();
        }
        return;
    }
    ++task.restarts;
    task.replayed = task.audio.size();
    task.taken = 0;
    startProcess();
    sendForTask(start, task.id);
    for (qsizetype at = 0; at < task.audio.size(); at += replayChunkBytes) {
        sendForTask(audio, task.id, task.audio.mid(at, replayChunkBytes));
    }
    if (task.ending) {
        sendForTask(end, task.id);
    }
}
