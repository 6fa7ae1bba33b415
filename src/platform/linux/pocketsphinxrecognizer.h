#pragma once

#include "speechrecognizer.h"

#include <QThread>
#include <atomic>

class PocketSphinxWorker;

// The speech recogniser on PocketSphinx (US English model). The decoder is made once, on a
// thread of its own (loading takes about 0.3 s and 100 MB), and every task runs there.
class PocketSphinxRecognizer : public SpeechRecognizer
{
    Q_OBJECT
public:
    static inline const QString defaultModelDirectory = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

    explicit PocketSphinxRecognizer(QString modelDirectory = defaultModelDirectory, QObject *parent = nullptr);
    ~PocketSphinxRecognizer() override;

    QCoro::Task<bool> authorize() override;
    bool supportsLocale(const QLocale &locale) const override;
    bool isAvailable() const override;

    quint64 startTask() override;
    void appendAudio(quint64 task, const QByteArray &pcm) override;
    void endAudio(quint64 task) override;
    void cancelTask(quint64 task) override;

Q_SIGNALS:
    void loadFinished(bool loaded);

private:
    QString m_modelDirectory;
    QThread m_thread;
    PocketSphinxWorker *m_worker; // lives on m_thread
    std::atomic<bool> m_loaded = false;
    bool m_loading = false; // GUI thread only
    quint64 m_lastTask = 0;
};
