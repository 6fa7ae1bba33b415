#pragma once

#include <QString>
#include <QVariantMap>

// The application's read-only property lists, compiled in as resources with values taken
// from the build settings: the information list ("CFBundleShortVersionString",
// "FirebaseAnonymousEnabled") and the identity service's list ("API_KEY", "PROJECT_ID", "CLIENT_ID").
namespace PropertyList
{
inline constexpr auto infoResource = ":/tavlen/Info.json";
inline constexpr auto identityServiceResource = ":/tavlen/IdentityService-Info.json";

// An unreadable or malformed list reads as empty.
QVariantMap read(const QString &path);
QVariantMap mainInfo();
QVariantMap identityServiceInfo();

// The "CFBundleShortVersionString" value when it is a text, else an empty text.
QString shortVersion(const QVariantMap &info);
}
