#include "pocketsphinxrecognizer.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>
#include <pocketsphinx.h>
#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcSphinx, "tavlen.platform.pocketsphinx")

// Owns the decoder; every method runs on the recogniser's thread.
class PocketSphinxWorker : public QObject
{
    Q_OBJECT
public:
    explicit PocketSphinxWorker(QString modelDirectory) : m_modelDirectory(std::move(modelDirectory))
    { }
    ~PocketSphinxWorker() override
    {
        if (m_decoder) {
            ps_free(m_decoder);
        }
    }

    bool load()
    {
        if (m_decoder) {
            return true;
        }
        const QByteArray hmm = QFile::encodeName(m_modelDirectory + QStringLiteral("/en-us"));
        const QByteArray lm = QFile::encodeName(m_modelDirectory + QStringLiteral("/en-us.lm.bin"));
        const QByteArray dict = QFile::encodeName(m_modelDirectory + QStringLiteral("/cmudict-en-us.dict"));
        if (!QFileInfo::exists(QFile::decodeName(lm)) || !QFileInfo::exists(QFile::decodeName(dict))) {
            qCWarning(lcSphinx) << "no PocketSphinx model in" << m_modelDirectory;
            return false;
        }
        // The final equals the last partial and ending an utterance stays near 14 ms without
        // the second and third passes.
        cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
            "-dict", dict.constData(), "-logfn", "/dev/null", "-fwdflat", "no", "-bestpath", "no", nullptr);
        if (!config) {
            return false;
        }
        m_decoder = ps_init(config);
        cmd_ln_free_r(config);
        if (!m_decoder) {
            qCWarning(lcSphinx) << "the PocketSphinx decoder could not be made";
        }
        return m_decoder != nullptr;
    }

    void start(quint64 task)
    {
        if (!m_decoder) {
            Q_EMIT errorOccurred(task, QStringLiteral("The speech model is not loaded"));
            return;
        }
        if (m_task) {
            ps_end_utt(m_decoder);
        }
        m_task = 0;
        if (ps_start_utt(m_decoder) < 0) {
            Q_EMIT errorOccurred(task, QStringLiteral("The recogniser could not start"));
            return;
        }
        m_task = task;
        m_taken = 0;
        m_hypothesis.clear();
        m_settled.clear();
        m_heardSpeech = false;
    }

    void append(quint64 task, const QByteArray &pcm)
    {
        // Worked through in short pieces, each reported, so that no step takes long and whoever
        // waits on the recogniser sees it move even through a long replay.
        for (qsizetype at = 0; at + 1 < pcm.size() && task == m_task && m_decoder; at += pieceBytes) {
            const qsizetype size = std::min(pieceBytes, pcm.size() - at) / 2 * 2;
            const auto *samples = reinterpret_cast<const int16 *>(pcm.constData() + at);
            if (ps_process_raw(m_decoder, samples, size_t(size / 2), FALSE, FALSE) < 0) {
                Q_EMIT errorOccurred(task, QStringLiteral("The recogniser could not process the audio"));
                return;
            }
            m_taken += size;
            if (ps_get_in_speech(m_decoder)) {
                m_heardSpeech = true;
            } else if (m_heardSpeech && !settle(task)) {
                return;
            }
            // The hypothesis does not change during silence: only new text goes out.
            const QString text = joined(m_settled, hypothesis());
            if (!text.isEmpty() && text != m_hypothesis) {
                m_hypothesis = text;
                Q_EMIT resultReady(task, text, false);
            }
            Q_EMIT audioTaken(task, m_taken);
        }
    }

    // Runs after every append queued before it: the utterance ends with the last sample.
    void end(quint64 task)
    {
        if (m_decoder && task == m_task) {
            m_task = 0;
            ps_end_utt(m_decoder);
            const QString text = joined(m_settled, hypothesis());
            if (!text.isEmpty()) {
                Q_EMIT resultReady(task, text, true);
            }
        }
        Q_EMIT taskEnded(task);
    }

    void cancel(quint64 task)
    {
        if (m_decoder && task == m_task) {
            m_task = 0;
            ps_end_utt(m_decoder);
        }
    }

Q_SIGNALS:
    void resultReady(quint64 task, const QString &text, bool isFinal);
    void errorOccurred(quint64 task, const QString &message);
    void taskEnded(quint64 task);
    void audioTaken(quint64 task, qint64 bytes);
    void textSettled(quint64 task, qint64 bytes, const QString &text);

private:
    static constexpr qsizetype pieceBytes = 16000; // 0.5 s

    static QString joined(const QString &first, const QString &second)
    {
        return first.isEmpty() || second.isEmpty() ? first + second : first + u' ' + second;
    }

    // A pause after speech ends the utterance: its text no longer changes, and a recogniser that
    // takes over after a death starts from here.
    bool settle(quint64 task)
    {
        ps_end_utt(m_decoder);
        m_settled = joined(m_settled, hypothesis());
        m_heardSpeech = false;
        if (ps_start_utt(m_decoder) < 0) {
            m_task = 0;
            Q_EMIT errorOccurred(task, QStringLiteral("The recogniser could not start"));
            return false;
        }
        Q_EMIT textSettled(task, m_taken, m_settled);
        return true;
    }

    QString hypothesis()
    {
        int32 score = 0;
        const char *hyp = ps_get_hyp(m_decoder, &score);
        return hyp ? QString::fromUtf8(hyp).trimmed() : QString();
    }

    QString m_modelDirectory;
    ps_decoder_t *m_decoder = nullptr;
    quint64 m_task = 0;
    qint64 m_taken = 0;
    QString m_hypothesis; // the text last sent
    QString m_settled; // the text of the task's utterances ended at pauses
    bool m_heardSpeech = false; // in the current utterance
};

PocketSphinxRecognizer::PocketSphinxRecognizer(QString modelDirectory, QObject *parent)
    : SpeechRecognizer(parent)
    , m_modelDirectory(std::move(modelDirectory))
    , m_worker(new PocketSphinxWorker(m_modelDirectory))
{
    m_thread.setObjectName(QStringLiteral("PocketSphinx"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &PocketSphinxWorker::resultReady, this, &SpeechRecognizer::resultReady, Qt::QueuedConnection);
    connect(m_worker, &PocketSphinxWorker::errorOccurred, this, &SpeechRecognizer::errorOccurred, Qt::QueuedConnection);
    connect(m_worker, &PocketSphinxWorker::taskEnded, this, &SpeechRecognizer::taskEnded, Qt::QueuedConnection);
    connect(m_worker, &PocketSphinxWorker::audioTaken, this, &SpeechRecognizer::audioTaken, Qt::QueuedConnection);
    connect(m_worker, &PocketSphinxWorker::textSettled, this, &SpeechRecognizer::textSettled, Qt::QueuedConnection);
    m_thread.start();
}

PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    m_thread.quit();
    m_thread.wait();
}

QCoro::Task<bool> PocketSphinxRecognizer::authorize()
{
    if (m_loaded) {
        co_return true;
    }
    // One load for all who ask meanwhile: each report of a second load would also reach the
    // waiters the first report already finished (QCoro delivers it queued), after they are gone.
    if (!m_loading) {
        m_loading = true;
        QPointer<PocketSphinxRecognizer> self(this);
        QMetaObject::invokeMethod(m_worker, [worker = m_worker, self] {
            const bool loaded = worker->load();
            QMetaObject::invokeMethod(
                self.data(),
                [self, loaded] {
                    if (self) {
                        self->m_loading = false;
                        self->m_loaded = loaded;
                        Q_EMIT self->loadFinished(loaded);
                    }
                },
                Qt::QueuedConnection);
        });
    }
    const auto loaded = co_await qCoro(this, &PocketSphinxRecognizer::loadFinished);
    co_return loaded;
}

bool PocketSphinxRecognizer::supportsLocale(const QLocale &locale) const
{
    // The installed model is US English.
    return locale.language() == QLocale::English && locale.territory() == QLocale::UnitedStates;
}

bool PocketSphinxRecognizer::isAvailable() const
{
    return m_loaded;
}

quint64 PocketSphinxRecognizer::startTask()
{
    const quint64 task = ++m_lastTask;
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, task] {
        worker->start(task);
    });
    return task;
}

void PocketSphinxRecognizer::appendAudio(quint64 task, const QByteArray &pcm)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, task, pcm] {
        worker->append(task, pcm);
    });
}

void PocketSphinxRecognizer::endAudio(quint64 task)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, task] {
        worker->end(task);
    });
}

void PocketSphinxRecognizer::cancelTask(quint64 task)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, task] {
        worker->cancel(task);
    });
}

#include "pocketsphinxrecognizer.moc"
