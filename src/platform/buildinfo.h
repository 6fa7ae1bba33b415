#pragma once

#include <QString>
#include <QVariantMap>

// The build information, compiled in as resources with values taken from the build settings:
// the application's ("CFBundleShortVersionString", "FirebaseAnonymousEnabled") and the identity
// service's ("API_KEY", "PROJECT_ID", "CLIENT_ID").
namespace BuildInfo
{
inline constexpr auto infoResource = ":/tavlen/buildinfo.json";
inline constexpr auto identityServiceResource = ":/tavlen/identityservice.json";

// An unreadable or malformed file reads as empty.
QVariantMap read(const QString &path);
QVariantMap mainInfo();
QVariantMap identityServiceInfo();

// The "CFBundleShortVersionString" value when it is a text, else an empty text.
QString shortVersion(const QVariantMap &info);
}
