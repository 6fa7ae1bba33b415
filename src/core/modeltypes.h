#pragma once

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <span>

// The plain value types shared across the application. Enumerations that are stored
// or sent carry string raw values; each has rawValue(), a strict from...() parser and
// an all...() list in declaration order.
namespace Model
{
Q_NAMESPACE
QML_ELEMENT
// AppContext and CustomizableAppContext share case names (email, tweet, note): unscoped, a
// QML `Model.tweet` would name whichever registered last.
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

enum class RecordingMode {
    holdToSpeak,
    pressOnceWithTimeout,
    manualStop,
};
Q_ENUM_NS(RecordingMode)

// `auto` is a C++ keyword, so that case carries a trailing underscore; its raw value is "auto".
enum class ToneOption {
    auto_,
    professional,
    casual,
    friendly,
    confident,
    concise,
    creative,
    empathetic,
};
Q_ENUM_NS(ToneOption)

enum class NavDestination {
    home,
    settings,
    aiModels,
    prompts,
    dictionary,
    howToUse,
    comparisonTest,
};
Q_ENUM_NS(NavDestination)

enum class CustomizableAppContext {
    email,
    chat,
    proChat,
    tweet,
    linkedin,
    note,
    proNote,
    structuredNote,
    prompt,
    code,
    forums,
};
Q_ENUM_NS(CustomizableAppContext)

// Sample contexts of the enhancement preview and the onboarding demonstration.
enum class AppContext {
    email,
    slack,
    whatsapp,
    linkedin_post,
    tweet,
    note,
    task,
};
Q_ENUM_NS(AppContext)
}

using Model::AppContext;
using Model::CustomizableAppContext;
using Model::NavDestination;
using Model::RecordingMode;
using Model::ToneOption;

QString rawValue(RecordingMode mode);
QString rawValue(ToneOption tone);
QString rawValue(CustomizableAppContext context);
QString rawValue(AppContext context);

std::optional<RecordingMode> recordingModeFromRaw(const QString &raw);
std::optional<ToneOption> toneOptionFromRaw(const QString &raw);
std::optional<CustomizableAppContext> customizableAppContextFromRaw(const QString &raw);
std::optional<AppContext> appContextFromRaw(const QString &raw);

std::span<const RecordingMode> allRecordingModes();
std::span<const ToneOption> allToneOptions();
std::span<const NavDestination> allNavDestinations();
std::span<const CustomizableAppContext> allCustomizableAppContexts();
std::span<const AppContext> allAppContexts();

struct AppLogo {
    QString name;
    QString imageName; // may be empty: then the symbol is always drawn
    QString sfSymbolFallback;
    QString brandColorHex;

    bool operator==(const AppLogo &) const = default;
};

// The identity of a context is its raw value (also its `id`).
QString displayName(CustomizableAppContext context);
QString iconName(CustomizableAppContext context);
QString defaultPrompt(CustomizableAppContext context);
const QList<AppLogo> &appLogos(CustomizableAppContext context);

struct CustomPrompt {
    QString appContext; // a CustomizableAppContext raw value; also the identity
    QString customPrompt;
    bool isEnabled = true;

    QString id() const
    {
        return appContext;
    }
    QJsonObject toJson() const;
    // Requires all three members with their JSON types; anything else is no prompt.
    static std::optional<CustomPrompt> fromJson(const QJsonValue &value);

    bool operator==(const CustomPrompt &) const = default;
};

QColor colorFromHex(const QString &hex);
