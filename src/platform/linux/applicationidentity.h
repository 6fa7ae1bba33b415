#pragma once

#include <QString>

// Linux application identities (GTK application id or WM_CLASS class) of applications the
// insertion rules single out, mapped to the bundle identifiers those rules are written in.
namespace ApplicationIdentity
{
// The bundle identifier of a known identity (case-insensitive); any other identity unchanged.
QString bundleIdentifier(const QString &linuxIdentity);
}
