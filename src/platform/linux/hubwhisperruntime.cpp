/*
 * Fetches Whisper model folders from a model hub over HTTP and "loads" a model by checking its
 * folder; transcription always fails with an error. downloadAndLoad() checks the names, then
 * either waits on the WhisperDownloadJob registered for the same target folder in a shared table
 * or runs download() itself. download() lists the repository's files and fetches each one through
 * downloadFile() into a hidden temporary folder beside the target, then renames that folder into
 * place. The job records the error and emits finished, so callers that are waiting share the
 * result. QPointer guards let each coroutine notice when the runtime or a reply was destroyed
 * while it was suspended.
 */
#include "hubwhisperruntime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcWhisperHub, "tavlen.platform.whisper")

// One running download of a model folder; later callers wait for `finished`.
class WhisperDownloadJob : public QObject
{
    Q_OBJECT
public:
    // done and error are set before finished is emitted, so a waiter resumed by finished reads the
    // final error.
    bool done = false;
    QString error;
Q_SIGNALS:
    void finished();
};

namespace
{
bool hasEntries(const QString &folder)
{
    QDir dir(folder);
    // Hidden entries count, so a folder holding only a dot file is not empty; a missing folder
    // counts as empty.
    return dir.exists() && !dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
}

// Running downloads by model folder, for every runtime object (GUI thread only).
QHash<QString, std::shared_ptr<WhisperDownloadJob>> &runningDownloads()
{
    // shared_ptr keeps a job alive for callers still waiting after its entry leaves the table.
    static QHash<QString, std::shared_ptr<WhisperDownloadJob>> downloads;
    return downloads;
}

bool isSafeName(const QString &name)
{
    // Accepts one path segment only: it rejects empty, "." and "..", and any slash or backslash;
    // it is used for the repository owner, the repository name and the model.
    return !name.isEmpty() && name != u".." && name != u"." && !name.contains(u'/') && !name.contains(u'\\');
}
}

HubWhisperRuntime::HubWhisperRuntime(QString documentsDir, QObject *parent)
    : WhisperRuntime(parent), m_documentsDir(std::move(documentsDir))
{ }

HubWhisperRuntime::~HubWhisperRuntime() = default;

QString HubWhisperRuntime::documentsDir() const
{
    return m_documentsDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                    : m_documentsDir;
}

QUrl HubWhisperRuntime::endpoint() const
{
    QString base = qEnvironmentVariable("HF_ENDPOINT");
    if (base.isEmpty()) {
        base = defaultEndpoint;
    }
    // Trailing slashes are removed because paths are appended with a leading slash; e.g. "host/"
    // plus "/api/..." would give a double slash.
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    return QUrl(base);
}

bool HubWhisperRuntime::isSafeRemotePath(const QString &path)
{
    // Rejects absolute paths, backslashes and any colon.
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(u':')
        || QDir::isAbsolutePath(path)) {
        return false;
    }
    const QStringList parts = path.split(u'/');
    for (const QString &part : parts) {
        // Empty segments catch doubled or trailing slashes such as "a//b" or "a/"; "." and ".."
        // are rejected as well.
        if (part.isEmpty() || part == u"." || part == u"..") {
            return false;
        }
    }
    return true;
}

bool HubWhisperRuntime::runsOnThisProcessor() const
{
    return false; // no Whisper inference is built for any processor this runs on
}

QCoro::Task<WhisperLoadResult> HubWhisperRuntime::loadFromFolder(QString modelFolder, WhisperLoadOptions options)
{
    Q_UNUSED(options)
    if (!hasEntries(modelFolder)) {
        co_return WhisperLoadResult { nullptr, QStringLiteral("No model files in %1").arg(modelFolder) };
    }
    co_return WhisperLoadResult { std::make_shared<WhisperPipeline>(modelFolder), {} };
}

QCoro::Task<WhisperLoadResult> HubWhisperRuntime::downloadAndLoad(
    QString model, QString repository, WhisperLoadOptions options)
{
    const QStringList repoParts = repository.split(u'/');
    // repository must be exactly owner/name, because each part and the model become folder names
    // in the target path.
    if (repoParts.size() != 2 || !isSafeName(repoParts[0]) || !isSafeName(repoParts[1]) || !isSafeName(model)) {
        co_return WhisperLoadResult { nullptr, QStringLiteral("Invalid model name") };
    }
    const QString target = modelFolder(documentsDir(), repository, model);
    // The runtime may be destroyed while this coroutine waits; self turns null when that happens.
    QPointer<HubWhisperRuntime> self(this);
    // Another caller is already downloading this folder: wait for its finished signal and use its
    // error.
    if (auto running = runningDownloads().value(target)) {
        if (!running->done) {
            co_await qCoro(running.get(), &WhisperDownloadJob::finished);
        }
        if (!running->error.isEmpty()) {
            co_return WhisperLoadResult { nullptr, running->error };
        }
    } else if (!hasEntries(target)) {
        // A folder with entries is loaded without downloading, since download() only renames
        // complete folders into place.
        auto job = std::make_shared<WhisperDownloadJob>();
        // Registered before the first co_await, so a caller arriving during the download finds the
        // job.
        runningDownloads().insert(target, job);
        const QString error = co_await download(model, repository, target);
        job->error = error;
        job->done = true;
        // Removed before emitting, so a call after a failure starts a fresh download instead of
        // reusing the error.
        runningDownloads().remove(target);
        Q_EMIT job->finished();
        if (!error.isEmpty()) {
            co_return WhisperLoadResult { nullptr, error };
        }
    }
    if (!self) {
        co_return WhisperLoadResult { nullptr, QStringLiteral("The Whisper runtime is gone") };
    }
    co_return co_await loadFromFolder(target, options);
}

QCoro::Task<QString> HubWhisperRuntime::download(QString model, QString repository, QString target)
{
    QPointer<HubWhisperRuntime> self(this);
    const QUrl base = endpoint();
    QUrl listUrl = base;
    // E.g. repository owner/name and model tiny give <base
    // path>/api/models/owner/name/tree/main/tiny?recursive=true, which lists every entry under
    // that subfolder.
    listUrl.setPath(base.path() + QStringLiteral("/api/models/%1/tree/main/%2").arg(repository, model));
    listUrl.setQuery(QStringLiteral("recursive=true"));
    QNetworkRequest listRequest(listUrl);
    listRequest.setTransferTimeout(30000);
    // Replies belong to m_network; a QPointer notices when it took them down.
    QPointer<QNetworkReply> listing = m_network.get(listRequest);
    // Deletes the reply on every co_return, as long as it still exists.
    const auto dropListing = qScopeGuard([listing] {
        if (listing) {
            listing->deleteLater();
        }
    });
    co_await listing.data();
    // Either the runtime is gone, and with it m_network, or the reply was destroyed while awaited.
    if (!self || !listing) {
        co_return QStringLiteral("The download was cancelled");
    }
    const int status = listing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 with an error means no HTTP reply arrived, and the network error text is returned;
    // any other status is reported by number.
    if (status != 200) {
        co_return listing->error() != QNetworkReply::NoError &&status == 0
            ? listing->errorString()
            : QStringLiteral("The model hub answered with status %1").arg(status);
    }
    const QJsonDocument document = QJsonDocument::fromJson(listing->readAll());
    QStringList files;
    // A body that is not a JSON array lists nothing and ends in the no-files error below.
    for (const QJsonValue &entry : document.array()) {
        const QJsonObject object = entry.toObject();
        if (object.value(u"type").toString() != u"file") {
            continue;
        }
        const QString path = object.value(u"path").toString();
        // The name decides a local path: it must stay inside this model's folder.
        if (!isSafeRemotePath(path) || !path.startsWith(model + u'/')) {
            qCWarning(lcWhisperHub) << "refused an unsafe file name from the model hub";
            co_return QStringLiteral("The model hub listed an unsafe file name");
        }
        files << path;
    }
    if (files.isEmpty()) {
        co_return QStringLiteral("The model %1 has no files on the model hub").arg(model);
    }

    const QString parent = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(parent)) {
        co_return QStringLiteral("Cannot create %1").arg(parent);
    }
    // A hidden sibling of the target in the same parent folder, so the final rename stays within
    // one folder; autoRemove deletes it on any early return.
    QTemporaryDir temporary(parent + QStringLiteral("/.") + model + QStringLiteral(".download-XXXXXX"));
    if (!temporary.isValid()) {
        co_return temporary.errorString();
    }
    for (const QString &path : std::as_const(files)) {
        const QString relative = path.mid(model.size() + 1);
        const QString local = temporary.path() + u'/' + relative;
        QDir().mkpath(QFileInfo(local).absolutePath());
        QUrl fileUrl = base;
        fileUrl.setPath(base.path() + QStringLiteral("/%1/resolve/main/%2").arg(repository, path));
        // Files are fetched one after another; the first failure ends the download, and the
        // temporary folder goes with it.
        const QString error = co_await downloadFile(fileUrl, local);
        if (!self) {
            co_return QStringLiteral("The download was cancelled");
        }
        if (!error.isEmpty()) {
            co_return error;
        }
    }
    if (hasEntries(target)) {
        // Another process finished the same model meanwhile; keep its copy.
        co_return QString();
    }
    // hasEntries was false, so the target is missing or empty; an empty folder would make the
    // rename fail.
    QDir(target).removeRecursively(); // an empty leftover folder
    if (!QDir().rename(temporary.path(), target)) {
        co_return QStringLiteral("Cannot move the model into %1").arg(target);
    }
    // The folder now lives at target and must not be removed when temporary goes out of scope.
    temporary.setAutoRemove(false);
    co_return QString();
}

QCoro::Task<QString> HubWhisperRuntime::downloadFile(QUrl url, QString localPath)
{
    QFile file(localPath);
    // The file is opened before the request, so a disk error is reported before anything is
    // downloaded.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        co_return file.errorString();
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(60000);
    QPointer<QNetworkReply> reply = m_network.get(request);
    const auto dropReply = qScopeGuard([reply] {
        if (reply) {
            reply->deleteLater();
        }
    });
    bool writeFailed = false;
    // Streamed to disk: model files run to hundreds of megabytes.
    QObject::connect(reply.data(), &QIODevice::readyRead, reply.data(), [&file, &writeFailed, r = reply.data()] {
        const QByteArray chunk = r->readAll();
        if (file.write(chunk) != chunk.size()) {
            writeFailed = true;
        }
    });
    co_await reply.data();
    if (!reply) {
        co_return QStringLiteral("The download was cancelled");
    }
    // Bytes that arrived after the last readyRead are written here.
    const QByteArray rest = reply->readAll();
    if (file.write(rest) != rest.size()) {
        writeFailed = true;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A network error with status 200 or 0 is a transfer failure, and its text is returned; errors
    // with other statuses fall to the status message below.
    if (reply->error() != QNetworkReply::NoError && (status == 200 || status == 0)) {
        co_return reply->errorString();
    }
    if (status != 200) {
        co_return QStringLiteral("The model hub answered with status %1").arg(status);
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // Without a Content-Length header the size is not checked; with one, a shorter file on disk
    // fails.
    if (length.isValid() && file.size() != length.toLongLong()) {
        co_return QStringLiteral("The download of a model file was cut short");
    }
    // A failed write of any chunk, or a failed flush of buffered bytes, is reported here through
    // the file's error text.
    if (writeFailed || !file.flush()) {
        co_return file.errorString();
    }
    co_return QString();
}

QCoro::Task<WhisperTranscriptionResult> HubWhisperRuntime::transcribe(
    std::shared_ptr<WhisperPipeline> pipeline, QList<float> samples, WhisperDecodingOptions options)
{
    // Always fails with a message, in line with runsOnThisProcessor() returning false.
    Q_UNUSED(pipeline)
    Q_UNUSED(samples)
    Q_UNUSED(options)
    co_return WhisperTranscriptionResult { {},
        QStringLiteral("Whisper transcription is not available on this processor") };
}

#include "hubwhisperruntime.moc"
