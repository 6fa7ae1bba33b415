/*
 * Checks a remote appcast feed for a newer release and reports the result as a state: Idle, then
 * Checking, then UpToDate, UpdateAvailable or Failed. checkForUpdates sends one GET. When the
 * reply finishes, it hands the body and whether the status was 200 to finishCheck, which picks the
 * newest item with newestItem and compares it to the running version with compareVersions.
 * message() and openDownloadPage() both depend on the state reached.
 */
#include "softwareupdater.h"

#include <QDesktopServices>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace
{
const QString defaultFeed = u"https://tavlen.app/appcast.xml"_qs;
constexpr auto sparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";
// A stalled transfer is aborted after 30 seconds. The reply then has no 200 status, so the check
// fails.
constexpr int feedTimeoutMs = 30000;

// The download page comes from the feed: only web addresses are opened.
bool isWebAddress(const QUrl &url)
{
    // Requires http or https and a host, so for example a file: address is never opened.
    return url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty();
}
}

SoftwareUpdater::SoftwareUpdater(const QString &currentVersion, QObject *parent)
    : QObject(parent), m_feedUrl(defaultFeedURL()), m_currentVersion(currentVersion)
{ }

SoftwareUpdater::~SoftwareUpdater()
{
    // Clears the shared pointer only if it still points at this object.
    releaseShared(this);
}

QUrl SoftwareUpdater::defaultFeedURL()
{
    // An unset or whitespace-only variable falls back to the built-in feed.
    const QString overridden = qEnvironmentVariable("TAVLEN_UPDATE_FEED_URL").trimmed();
    return QUrl(overridden.isEmpty() ? defaultFeed : overridden);
}

void SoftwareUpdater::setFeedUrl(const QUrl &url)
{
    // Used by the next check; a request already running keeps its address.
    m_feedUrl = url;
}

void SoftwareUpdater::startUpdater()
{ }

SoftwareUpdater::State SoftwareUpdater::state() const
{
    return m_state;
}

QString SoftwareUpdater::currentVersion() const
{
    return m_currentVersion;
}

QString SoftwareUpdater::latestVersion() const
{
    return m_latestVersion;
}

QUrl SoftwareUpdater::downloadPage() const
{
    return m_downloadPage;
}

int SoftwareUpdater::checksStarted() const
{
    return m_checksStarted;
}

QString SoftwareUpdater::message() const
{
    switch (m_state) {
    case State::Idle:
        return {};
    case State::Checking:
        return u"Checking for updates..."_qs;
    case State::UpToDate:
        return u"Tavlen %1 is the newest version available."_qs.arg(m_currentVersion);
    case State::UpdateAvailable:
        return u"Tavlen %1 is available; you have %2."_qs.arg(m_latestVersion, m_currentVersion);
    case State::Failed:
        return u"The update information could not be read. Please try again later."_qs;
    }
    return {};
}

void SoftwareUpdater::setState(State state)
{
    if (m_state != state) {
        m_state = state;
        Q_EMIT stateChanged();
    }
}

void SoftwareUpdater::dismiss()
{
    // A running check cannot be dismissed, because its result would still arrive and set the
    // state.
    if (m_state != State::Checking) {
        setState(State::Idle);
    }
}

void SoftwareUpdater::checkForUpdates()
{
    // The Checking state also serves as the guard against a second request running at once.
    if (m_state == State::Checking) {
        return;
    }
    // Counts checks started, not checks that finished.
    ++m_checksStarted;
    setState(State::Checking);
    QNetworkRequest request(m_feedUrl);
    request.setTransferTimeout(feedTimeoutMs);
    QNetworkReply *reply = m_network.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Deferred, because the reply is still delivering its finished signal.
        reply->deleteLater();
        // A transport error or timeout leaves no HTTP status, so toInt() gives 0 and the body is
        // treated as a failure.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        finishCheck(reply->readAll(), status == 200);
    });
}

void SoftwareUpdater::finishCheck(const QByteArray &feed, bool ok)
{
    // On failure the latest version and the download page keep their previous values.
    const auto newest = ok ? newestItem(feed) : std::nullopt;
    if (!newest) {
        setState(State::Failed);
        return;
    }
    if (m_latestVersion != newest->version) {
        m_latestVersion = newest->version;
        Q_EMIT latestVersionChanged();
    }
    m_downloadPage = newest->downloadPage;
    // An equal or older feed version means up to date. For example, a feed at "1.9" against a
    // running "1.10" gives UpToDate.
    setState(compareVersions(newest->version, m_currentVersion) > 0 ? State::UpdateAvailable : State::UpToDate);
}

void SoftwareUpdater::openDownloadPage()
{
    // The address is checked again here because it may have come from an enclosure URL.
    if (m_state == State::UpdateAvailable && isWebAddress(m_downloadPage)) {
        QDesktopServices::openUrl(m_downloadPage);
    }
}

int SoftwareUpdater::compareVersions(const QString &a, const QString &b)
{
    // Only the leading digits of each part count: "2rc1" is 2, and a part with no digits is 0.
    static const QRegularExpression leadingDigits(u"^\\d+"_qs);
    const QStringList left = a.trimmed().split(u'.');
    const QStringList right = b.trimmed().split(u'.');
    // value() returns an empty string past the end, so "1.2" and "1.2.0" compare as equal.
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qulonglong x = leadingDigits.match(left.value(i)).captured().toULongLong();
        const qulonglong y = leadingDigits.match(right.value(i)).captured().toULongLong();
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

std::optional<SoftwareUpdater::AppcastItem> SoftwareUpdater::newestItem(const QByteArray &feed)
{
    QXmlStreamReader xml(feed);
    const QString sparkle = QString::fromLatin1(sparkleNamespace);
    std::optional<AppcastItem> newest;
    AppcastItem item;
    bool inItem = false;
    QUrl enclosure;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            // Only an item without a namespace starts a new item, and the fields are reset so
            // nothing carries over from the previous one.
            if (name == u"item" && xml.namespaceUri().isEmpty()) {
                inItem = true;
                item = {};
                enclosure = QUrl();
            } else if (inItem && xml.namespaceUri() == sparkle
                && (name == u"shortVersionString" || (name == u"version" && item.version.isEmpty()))) {
                item.version = xml.readElementText().trimmed();
            } else if (inItem && name == u"link" && xml.namespaceUri().isEmpty()) {
                item.downloadPage = QUrl(xml.readElementText().trimmed());
            } else if (inItem && name == u"enclosure") {
                const auto attributes = xml.attributes();
                enclosure = QUrl(attributes.value(u"url"_qs).toString());
                // The enclosure's attributes are used only when no version element came first;
                // they too prefer shortVersionString.
                if (item.version.isEmpty()) {
                    const QString shortVersion = attributes.value(sparkle, u"shortVersionString"_qs).toString();
                    item.version
                        = shortVersion.isEmpty() ? attributes.value(sparkle, u"version"_qs).toString() : shortVersion;
                }
            }
        } else if (xml.isEndElement() && xml.name() == u"item" && inItem) {
            inItem = false;
            // When the link is missing or not a web address, the enclosure URL is used, even if
            // that URL is not a web address either.
            if (!isWebAddress(item.downloadPage)) {
                item.downloadPage = enclosure;
            }
            // Items without a version are skipped. Because the comparison is strict, the earlier
            // of two equal versions is kept.
            if (!item.version.isEmpty() && (!newest || compareVersions(item.version, newest->version) > 0)) {
                newest = item;
            }
        }
    }
    // Any XML error, including a truncated feed, discards items that were already read.
    if (xml.hasError()) {
        return std::nullopt;
    }
    return newest;
}
