/*
 * Runs inside the recogniser process: frames read from the input descriptor are queued and
 * dispatched to a SpeechRecognizer, and its signals go back as frames on the output descriptor.
 * Tavlen's task ids are mapped to the recogniser's own ids through two hashes. Byte counts are
 * shifted by each task's start offset so that they count the task's whole audio. A load frame
 * holds back every later frame until authorize answers. A failed read, a failed write or a broken
 * frame stream disables the notifier and emits finished.
 */
#include "speechrecognizerhost.h"

#include "platform/speechrecognizer.h"
#include "speechrecognizerprotocol.h"

#include <QSocketNotifier>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <qcoro/qcorotask.h>
#include <unistd.h>

using namespace SpeechRecognizerProtocol;

SpeechRecognizerHost::SpeechRecognizerHost(SpeechRecognizer *recognizer, int inputFd, int outputFd, QObject *parent)
    : QObject(parent)
    , m_recognizer(recognizer)
    , m_inputFd(inputFd)
    , m_outputFd(outputFd)
    , m_notifier(new QSocketNotifier(inputFd, QSocketNotifier::Read, this))
{
    // A value such as "7:32000" arms the abort for Tavlen's task 7 at byte 32000; any other shape
    // leaves m_abortTask at 0, which turns the check off.
    const QStringList abortAt = qEnvironmentVariable("TAVLEN_TEST_RECOGNIZER_ABORT_AT").split(u':');
    if (abortAt.size() == 2) {
        m_abortTask = abortAt.at(0).toULongLong();
        m_abortAt = abortAt.at(1).toLongLong();
    }
    connect(m_notifier, &QSocketNotifier::activated, this, &SpeechRecognizerHost::readInput);
    connect(
        m_recognizer, &SpeechRecognizer::resultReady, this, [this](quint64 task, const QString &text, bool isFinal) {
            // Payload after the task number that sendForTask prepends: one flag byte, then the
            // UTF-8 text.
            sendForTask(result, task, QByteArray(1, isFinal ? 1 : 0) + text.toUtf8());
        });
    connect(m_recognizer, &SpeechRecognizer::errorOccurred, this, [this](quint64 task, const QString &message) {
        sendForTask(error, task, message.toUtf8());
    });
    connect(m_recognizer, &SpeechRecognizer::audioTaken, this, [this](quint64 task, qint64 bytes) {
        // The recogniser counts only the bytes it was given; adding the start offset counts them
        // in the whole task's audio. For example, offset 64000 and 3200 bytes taken report 67200.
        const qint64 at = m_offset.value(task) + bytes;
        if (m_abortTask && m_outerTask.value(task) == m_abortTask && at >= m_abortAt) {
            // As the speech library's failed check does: on that audio, while working on it.
            std::abort();
        }
        QByteArray count;
        ProcessFrameData::appendNumber(count, quint64(at));
        sendForTask(taken, task, count);
    });
    connect(
        m_recognizer, &SpeechRecognizer::textSettled, this, [this](quint64 task, qint64 bytes, const QString &text) {
            QByteArray rest;
            ProcessFrameData::appendNumber(rest, quint64(m_offset.value(task) + bytes));
            sendForTask(settled, task, rest + text.toUtf8());
        });
    connect(m_recognizer, &SpeechRecognizer::taskEnded, this, [this](quint64 task) {
        // Sent before forget, because sendForTask needs the mapping from the inner id to find
        // Tavlen's id.
        sendForTask(ended, task);
        forget(task);
    });
}

void SpeechRecognizerHost::readInput()
{
    char buffer[64 * 1024];
    // A single read of at most 64 KiB; an incomplete frame stays in m_reader until the rest
    // arrives.
    const ssize_t got = ::read(m_inputFd, buffer, sizeof buffer);
    // These errors are retried on the notifier's next activation; end of file or any other error
    // ends the process.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (got <= 0) {
        m_notifier->setEnabled(false);
        Q_EMIT finished();
        return;
    }
    m_reader.append(QByteArray(buffer, got));
    // Every complete frame is queued before any is handled, so a load in the middle holds back the
    // frames behind it.
    while (auto frame = m_reader.next()) {
        m_pending.append(std::move(*frame));
    }
    if (m_reader.isBroken()) {
        m_notifier->setEnabled(false);
        Q_EMIT finished();
        return;
    }
    handleNext();
}

// Frames are handled in order; those after a load wait until the model is in.
void SpeechRecognizerHost::handleNext()
{
    // A set m_loading stops the loop; the authorize callback clears it and calls this again.
    while (!m_loading && !m_pending.isEmpty()) {
        handle(m_pending.takeFirst());
    }
}

void SpeechRecognizerHost::handle(const ProcessFrame &frame)
{
    if (frame.kind == load) {
        m_loading = true;
        QCoro::connect(m_recognizer->authorize(), this, [this](bool loaded) {
            // The reply goes out before handling resumes, so Tavlen sees loaded before any answer
            // to a later frame.
            send(SpeechRecognizerProtocol::loaded, QByteArray(1, loaded ? 1 : 0));
            m_loading = false;
            handleNext();
        });
        return;
    }
    qsizetype offset = 0;
    const std::optional<quint64> task = ProcessFrameData::readNumber(frame.payload, offset);
    // A frame whose task number cannot be read is dropped without a reply.
    if (!task) {
        return;
    }
    switch (frame.kind) {
    case start: {
        const quint64 inner = m_recognizer->startTask();
        // An inner id of 0 cannot be mapped, since 0 is also what the hashes return for a missing
        // key. The error frame is built directly because sendForTask would find no mapping.
        if (!inner) {
            QByteArray payload;
            ProcessFrameData::appendNumber(payload, *task);
            send(error, payload + QByteArrayLiteral("The recogniser could not start"));
            return;
        }
        m_outerTask.insert(inner, *task);
        m_innerTask.insert(*task, inner);
        // A missing offset counts as 0, the start of the task's audio.
        const qint64 from = qint64(ProcessFrameData::readNumber(frame.payload, offset).value_or(0));
        m_offset.insert(inner, from);
        return;
    }
    case audio: {
        const quint64 inner = m_innerTask.value(*task);
        if (!inner) {
            return;
        }
        m_recognizer->appendAudio(inner, frame.payload.mid(offset));
        return;
    }
    case end:
        if (const quint64 inner = m_innerTask.value(*task)) {
            m_recognizer->endAudio(inner);
        } else {
            QByteArray payload;
            ProcessFrameData::appendNumber(payload, *task);
            send(ended, payload);
        }
        return;
    case cancel:
        if (const quint64 inner = m_innerTask.value(*task)) {
            // Forgotten first: any signal the recogniser emits for this task afterwards finds no
            // mapping in sendForTask and sends nothing.
            forget(inner);
            m_recognizer->cancelTask(inner);
        }
        return;
    default:
        return;
    }
}

void SpeechRecognizerHost::forget(quint64 innerTask)
{
    // take returns Tavlen's id, which is the key of the reverse entry. For an unknown inner id it
    // returns 0, and removing key 0 removes nothing that was mapped.
    m_innerTask.remove(m_outerTask.take(innerTask));
    m_offset.remove(innerTask);
}

void SpeechRecognizerHost::sendForTask(quint8 kind, quint64 innerTask, const QByteArray &rest)
{
    const quint64 task = m_outerTask.value(innerTask);
    // Tasks already ended or cancelled send no frames.
    if (!task) {
        return;
    }
    QByteArray payload;
    ProcessFrameData::appendNumber(payload, task);
    send(kind, payload + rest);
}

void SpeechRecognizerHost::send(quint8 kind, const QByteArray &payload)
{
    const QByteArray frame = ProcessFrame::encode(kind, payload);
    qsizetype written = 0;
    // write may accept only part of the frame, so the loop continues until the whole frame is
    // written; EINTR is retried.
    while (written < frame.size()) {
        const ssize_t n = ::write(m_outputFd, frame.constData() + written, size_t(frame.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The rest of the frame is dropped.
        if (n <= 0) {
            // Tavlen is gone.
            m_notifier->setEnabled(false);
            Q_EMIT finished();
            return;
        }
        written += n;
    }
}
