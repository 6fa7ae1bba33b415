/*
 * Maps Linux application identities to the bundle identifiers that insertion rules are written in,
 * using one fixed table. The table is built on the first call, and several identities may share a
 * target. Lookup lower-cases the input but returns unknown identities exactly as given.
 */
#include "applicationidentity.h"

#include <QHash>

namespace ApplicationIdentity
{
QString bundleIdentifier(const QString &linuxIdentity)
{
    // Keys lower-case: WM_CLASS spelling changes between releases ("Firefox", "firefox").
    static const QHash<QString, QString> known = {
        { u"firefox"_qs, u"org.mozilla.firefox"_qs },
        { u"firefox-esr"_qs, u"org.mozilla.firefox"_qs },
        { u"org.mozilla.firefox"_qs, u"org.mozilla.firefox"_qs },
        { u"google-chrome"_qs, u"com.google.Chrome"_qs },
        { u"chromium"_qs, u"org.chromium.Chromium"_qs },
        { u"chromium-browser"_qs, u"org.chromium.Chromium"_qs },
        { u"microsoft-edge"_qs, u"com.microsoft.edgemac"_qs },
        { u"brave-browser"_qs, u"com.brave.Browser"_qs },
        { u"brave-browser-dev"_qs, u"com.brave.Browser.dev"_qs },
        { u"opera"_qs, u"com.operasoftware.Opera"_qs },
        { u"vivaldi-stable"_qs, u"com.vivaldi.Vivaldi"_qs },
        { u"vivaldi"_qs, u"com.vivaldi.Vivaldi"_qs },
        { u"code"_qs, u"com.microsoft.VSCode"_qs },
        { u"code-oss"_qs, u"com.microsoft.VSCode"_qs },
        { u"cursor"_qs, u"com.todesktop.230313mzl4w4u92"_qs },
        { u"slack"_qs, u"com.tinyspeck.slackmacgap"_qs },
        { u"spotify"_qs, u"com.spotify.client"_qs },
        { u"discord"_qs, u"com.discord.Discord"_qs },
        { u"figma-linux"_qs, u"com.figma.Desktop"_qs },
        { u"notion-app"_qs, u"com.notion.Notion"_qs },
        { u"github desktop"_qs, u"com.github.GitHub-Desktop"_qs },
        { u"whatsapp-for-linux"_qs, u"com.whatsapp.WhatsApp"_qs },
        { u"obsidian"_qs, u"com.obsidian.md"_qs },
        { u"postman"_qs, u"com.postmanlabs.mac"_qs },
        // The mail clients Linux users have: each gets the mail application's context.
        { u"thunderbird"_qs, u"com.apple.mail"_qs },
        { u"betterbird"_qs, u"com.apple.mail"_qs },
        { u"evolution"_qs, u"com.apple.mail"_qs },
        { u"org.gnome.geary"_qs, u"com.apple.mail"_qs },
    };
    // For example, "Thunderbird" is looked up as "thunderbird" and gives the mail identifier.
    // "MyEditor" is not a key, so it comes back as "MyEditor", not lower-cased. A space in a
    // WM_CLASS, as in "GitHub Desktop", is matched as is.
    return known.value(linuxIdentity.toLower(), linuxIdentity);
}
}
