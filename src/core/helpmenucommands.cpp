/*
 * Backs the Help menu with per-item titles, analytics event names and target addresses, plus the
 * version text read once from build information. choose is the action path: it sends a
 * button-click event when an analytics manager is present, then runs the update callback, asks the
 * view for the About panel, or opens the item's address. title, eventName and link are plain
 * lookups.
 */
#include "helpmenucommands.h"

#include "analyticsmanager.h"

#include <QDesktopServices>
#include <QUrl>

namespace
{
const QString feedbackBoard = u"https://feedback.tavlen.app"_qs;
const QString website = u"https://tavlen.app"_qs;
const QString discordInvitation = u"https://discord.gg/tavlen"_qs;
}

HelpMenuCommands::HelpMenuCommands(
    AnalyticsManager *analytics, std::function<void()> onCheckForUpdates, const QVariantMap &info, QObject *parent)
    : QObject(parent)
    , m_analytics(analytics)
    , m_onCheckForUpdates(std::move(onCheckForUpdates))
    , m_appVersion(appVersionFrom(info))
{ }

HelpMenuCommands::~HelpMenuCommands()
{
    releaseShared(this);
}

QString HelpMenuCommands::appVersionFrom(const QVariantMap &info)
{
    const QVariant value = info.value(u"CFBundleShortVersionString"_qs);
    // Only a string-typed value counts: a missing key gives an invalid QVariant and a number-typed
    // entry also ends as "Unknown".
    return value.typeId() == QMetaType::QString ? value.toString() : u"Unknown"_qs;
}

QString HelpMenuCommands::appVersion() const
{
    return m_appVersion;
}

QString HelpMenuCommands::versionLine() const
{
    return u"Version "_qs + m_appVersion;
}

QString HelpMenuCommands::title(Item item)
{
    switch (item) {
    case Item::CheckForUpdates:
        return u"Check for Updates..."_qs;
    case Item::SendFeedback:
        return u"Send Feedback..."_qs;
    case Item::ReportBug:
        return u"Report a Bug..."_qs;
    case Item::RequestFeature:
        return u"Request a Feature..."_qs;
    case Item::JoinDiscord:
        return u"Join Discord Community"_qs;
    case Item::PrivacyPolicy:
        return u"Privacy Policy"_qs;
    case Item::TermsOfService:
        return u"Terms of Service"_qs;
    case Item::AboutTavlen:
        return u"About Tavlen"_qs;
    }
    // Reached only for a value outside the declared items, which gets an empty title.
    return {};
}

QString HelpMenuCommands::eventName(Item item)
{
    // Drops the dots, e.g. CheckForUpdates gives "Help Menu Check for Updates".
    return u"Help Menu "_qs + title(item).remove(u"..."_qs);
}

QString HelpMenuCommands::link(Item item)
{
    switch (item) {
    case Item::SendFeedback:
        return feedbackBoard + u"/feedback"_qs;
    case Item::ReportBug:
        return feedbackBoard + u"/bugs"_qs;
    case Item::RequestFeature:
        return feedbackBoard + u"/feature-request"_qs;
    case Item::JoinDiscord:
        return discordInvitation;
    case Item::PrivacyPolicy:
        return website + u"/privacy"_qs;
    case Item::TermsOfService:
        return website + u"/terms"_qs;
    // These two act without an address; choose handles both before link would be asked.
    case Item::CheckForUpdates:
    case Item::AboutTavlen:
        return {};
    }
    return {};
}

void HelpMenuCommands::choose(Item item)
{
    // The event goes out before acting, so it is recorded even when the action then opens nothing.
    if (m_analytics) {
        m_analytics->trackButtonClick(eventName(item));
    }
    switch (item) {
    case Item::CheckForUpdates:
        // An empty callback leaves this item sending its event and nothing else.
        if (m_onCheckForUpdates) {
            m_onCheckForUpdates();
        }
        return;
    case Item::AboutTavlen:
        Q_EMIT aboutPanelRequested();
        return;
    default:
        // The five address items end here; the result of openLink is not checked.
        openLink(link(item));
        return;
    }
}

bool HelpMenuCommands::openLink(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // An empty or relative text has no scheme and is refused before the desktop handler is asked.
    if (!url.isValid() || url.scheme().isEmpty()) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}
