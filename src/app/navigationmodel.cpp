/*
 * Supplies QML with the sidebar rows and help links as lists of QVariantMaps, maps a selected
 * destination to a page name, and opens help links. Clicks are reported through AnalyticsManager
 * when one was given.
 */
#include "navigationmodel.h"

#include "core/analyticsmanager.h"
#include "core/appstate.h"

#include <QDesktopServices>
#include <QUrl>

namespace
{
// The destination goes in as an int so that QML can hold and compare it.
QVariantMap row(const QString &title, const QString &symbol, NavDestination destination)
{
    return { { u"title"_qs, title }, { u"symbol"_qs, symbol }, { u"destination"_qs, static_cast<int>(destination) } };
}

QVariantMap link(const QString &icon, const QString &title, const QString &url, bool dividerBefore = false)
{
    return { { u"icon"_qs, icon }, { u"title"_qs, title }, { u"url"_qs, url }, { u"dividerBefore"_qs, dividerBefore } };
}
}

NavigationModel::NavigationModel(AnalyticsManager *analytics, QObject *parent) : QObject(parent), m_analytics(analytics)
{ }

NavigationModel::~NavigationModel()
{
    releaseShared(this);
}

void NavigationModel::trackButtonClick(const QString &name) const
{
    // With no analytics manager, clicks are simply not reported.
    if (m_analytics) {
        m_analytics->trackButtonClick(name);
    }
}

QVariantList NavigationModel::navigationRows() const
{
    // Every page but the how-to-use guide, which only the home page opens.
    return {
        row(u"Home"_qs, u"house"_qs, NavDestination::home),
        row(u"Settings"_qs, u"gear"_qs, NavDestination::settings),
        row(u"AI & Models"_qs, u"cpu"_qs, NavDestination::aiModels),
        row(u"Prompts"_qs, u"wand.and.stars"_qs, NavDestination::prompts),
        row(u"Dictionary"_qs, u"text.book.closed"_qs, NavDestination::dictionary),
        row(u"Game Play"_qs, u"chart.bar.doc.horizontal"_qs, NavDestination::comparisonTest),
    };
}

QVariantList NavigationModel::helpLinks() const
{
    return {
        link(u"bubble.left.and.bubble.right"_qs, u"Send Feedback"_qs, feedbackUrl),
        link(u"exclamationmark.triangle"_qs, u"Report Bug"_qs, bugReportUrl),
        link(u"lightbulb"_qs, u"Request Feature"_qs, featureRequestUrl),
        link(u"person.2"_qs, u"Join Community"_qs, communityUrl, true),
    };
}

// No selection, or a value outside the listed cases, gives HomeView.
QString NavigationModel::pageFor(std::optional<NavDestination> selection)
{
    if (!selection) {
        return u"HomeView"_qs;
    }
    switch (*selection) {
    case NavDestination::home:
        return u"HomeView"_qs;
    case NavDestination::settings:
        return u"SettingsView"_qs;
    case NavDestination::aiModels:
        return u"AIModelsView"_qs;
    case NavDestination::prompts:
        return u"PromptsPageView"_qs;
    case NavDestination::dictionary:
        return u"DictionaryView"_qs;
    case NavDestination::howToUse:
        return u"HowToUseView"_qs;
    case NavDestination::comparisonTest:
        return u"ComparisonTestView"_qs;
    }
    return u"HomeView"_qs;
}

QString NavigationModel::pageForSelection(const QVariant &selection) const
{
    // An empty outer result becomes an empty selection, so it opens HomeView just as no selection
    // does.
    return pageFor(AppState::selectionFromValue(selection).value_or(std::nullopt));
}

void NavigationModel::reportHelpToggle() const
{
    trackButtonClick(helpToggleEvent);
}

bool NavigationModel::openLink(const QString &title, const QString &url) const
{
    // The click is tracked before the address is checked, so a link that fails to open still
    // counts, as linkEventPrefix followed by the title.
    trackButtonClick(linkEventPrefix + title);
    const QUrl address(url, QUrl::StrictMode);
    // A string with no scheme, such as "feedback", parses as a relative URL and is refused with
    // false.
    if (!address.isValid() || address.scheme().isEmpty()) {
        return false;
    }
    QDesktopServices::openUrl(address); // its result is of no use to the user here
    // True means the open was requested, not that it succeeded.
    return true;
}
