/*
 * Holds the fixed tables behind the model enumerations: the stored text of each recording mode,
 * tone and both kinds of app context, the page order, and per-context display data and example
 * apps. Raw conversions search these tables linearly in both directions, while the
 * customizable-context lookups index contextRows by enumerator value, which a compile-time check
 * keeps valid. CustomPrompt converts to and from a three-field JSON object, and colorFromHex reads
 * a loose hex text into an opaque colour.
 */
#include "modeltypes.h"

#include <QJsonValue>
#include <array>
#include <limits>

namespace
{
// Pairs each case with its text by position, so cases[i] and raws[i] must stay aligned; both
// lookups scan all N entries.
template<typename E, std::size_t N> struct RawTable {
    std::array<E, N> cases;
    std::array<const char *, N> raws;

    QString raw(E value) const
    {
        for (std::size_t i = 0; i < N; ++i) {
            if (cases[i] == value) {
                return QString::fromLatin1(raws[i]);
            }
        }
        // A value not in the table, such as one cast from an out-of-range number, gives an empty
        // text.
        return {};
    }
    std::optional<E> parse(const QString &text) const
    {
        for (std::size_t i = 0; i < N; ++i) {
            // Exact, case-sensitive comparison: "HoldToSpeak" or " auto" does not parse.
            if (text == QLatin1String(raws[i])) {
                return cases[i];
            }
        }
        return std::nullopt;
    }
};

// These texts are what rawValue writes and recordingModeFromRaw accepts, so renaming one makes any
// text written earlier fail to parse.
constexpr RawTable<RecordingMode, 3> recordingModes {
    { RecordingMode::holdToSpeak, RecordingMode::pressOnceWithTimeout, RecordingMode::manualStop },
    { "holdToSpeak", "pressOnceWithTimeout", "manualStop" },
};

// ToneOption::auto_ is written as "auto"; every other text equals its enumerator's name.
constexpr RawTable<ToneOption, 8> toneOptions {
    { ToneOption::auto_, ToneOption::professional, ToneOption::casual, ToneOption::friendly, ToneOption::confident,
        ToneOption::concise, ToneOption::creative, ToneOption::empathetic },
    { "auto", "professional", "casual", "friendly", "confident", "concise", "creative", "empathetic" },
};

// The page order that allNavDestinations returns and AppState matches selection numbers against;
// pages have no stored texts.
constexpr std::array<NavDestination, 7> navDestinations {
    NavDestination::home,
    NavDestination::settings,
    NavDestination::aiModels,
    NavDestination::prompts,
    NavDestination::dictionary,
    NavDestination::howToUse,
    NavDestination::comparisonTest,
};

// Separate from the customizable contexts: email, tweet and note share their texts, but
// linkedin_post here and linkedin there do not parse as each other.
constexpr RawTable<AppContext, 7> appContexts {
    { AppContext::email, AppContext::slack, AppContext::whatsapp, AppContext::linkedin_post, AppContext::tweet,
        AppContext::note, AppContext::task },
    { "email", "slack", "whatsapp", "linkedin_post", "tweet", "note", "task" },
};

// One customizable context's stored text, the name and icon the views show, and its default prompt
// text.
struct ContextRow {
    CustomizableAppContext context;
    const char *raw;
    const char *displayName;
    const char *iconName;
    const char *defaultPrompt;
};

// Must hold every CustomizableAppContext once, row i holding the enumerator whose value is i.
constexpr std::array<ContextRow, 11> contextRows { {
    { CustomizableAppContext::email, "email", "Email", "envelope.fill",
        "Transform this into a professional email with proper formatting, clear subject context, and appropriate "
        "tone." },
    { CustomizableAppContext::chat, "chat", "Personal Chat", "message.fill",
        "Make this casual and friendly for personal messaging." },
    { CustomizableAppContext::proChat, "pro_chat", "Work Chat", "bubble.left.and.bubble.right.fill",
        "Make this professional but conversational for workplace communication." },
    { CustomizableAppContext::tweet, "tweet", "Twitter / X", "bird.fill",
        "Make this concise and engaging for social media (under 280 characters)." },
    { CustomizableAppContext::linkedin, "linkedin", "LinkedIn", "briefcase.fill",
        "Transform this into a professional LinkedIn post with proper structure and tone." },
    { CustomizableAppContext::note, "note", "Notes", "note.text", "Organize this into clear, well-structured notes." },
    { CustomizableAppContext::proNote, "pro_note", "Tasks & Projects", "checklist",
        "Make this action-oriented and organized for task/project management." },
    { CustomizableAppContext::structuredNote, "structured_note", "Documentation", "doc.text.fill",
        "Format this as structured documentation with proper hierarchy and clarity." },
    { CustomizableAppContext::prompt, "prompt", "AI Prompts", "wand.and.stars",
        "Refine this into a clear, precise AI prompt with specific instructions." },
    { CustomizableAppContext::code, "code", "Code Editors", "chevron.left.forwardslash.chevron.right",
        "Format this as clean, technical documentation or code comments." },
    { CustomizableAppContext::forums, "forums", "Forums & Communities", "globe",
        "Adapt this for forum discussion: clear, concise, respectful of community norms, well-structured with proper "
        "context and citations where needed." },
} };

// The context column of contextRows, which holds the cases in declaration order.
constexpr auto customizableContexts = [] {
    std::array<CustomizableAppContext, contextRows.size()> contexts {};
    for (std::size_t i = 0; i < contexts.size(); ++i) {
        contexts[i] = contextRows[i].context;
    }
    return contexts;
}();
// Fails the build if any row is out of place, since rowOf, appLogos and the customizableContexts
// span all rely on value equalling index.
static_assert(
    [] {
        for (std::size_t i = 0; i < customizableContexts.size(); ++i) {
            if (static_cast<std::size_t>(customizableContexts[i]) != i) {
                return false;
            }
        }
        return true;
    }(),
    "contextRows must list the contexts in declaration order: rowOf() indexes it by value");

// Direct index with no search, so context must be one of the declared enumerators.
const ContextRow &rowOf(CustomizableAppContext context)
{
    return contextRows[static_cast<std::size_t>(context)];
}

struct LogoRow {
    CustomizableAppContext context;
    AppLogo logo;
};

// Example applications a Linux user has; the context rules do not read this table.
const QList<LogoRow> &logoRows()
{
    using C = CustomizableAppContext;
    // Built once on first call. Several rows may share a context, and appLogos keeps them in this
    // order.
    static const QList<LogoRow> rows {
        { C::email, { u"Mail"_qs, {}, u"envelope.fill"_qs, u"#007AFF"_qs } },
        { C::email, { u"Gmail"_qs, u"logo_gmail"_qs, u"envelope.fill"_qs, u"#EA4335"_qs } },
        { C::chat, { u"WhatsApp"_qs, u"logo_whatsapp"_qs, u"message.fill"_qs, u"#25D366"_qs } },
        { C::chat, { u"Element"_qs, u"logo_element"_qs, u"message.fill"_qs, u"#0DBD8B"_qs } },
        { C::chat, { u"Telegram"_qs, u"logo_telegram"_qs, u"paperplane.fill"_qs, u"#0088CC"_qs } },
        { C::chat, { u"Discord"_qs, u"logo_discord"_qs, u"bubble.left.fill"_qs, u"#5865F2"_qs } },
        { C::chat, { u"Signal"_qs, u"logo_signal"_qs, u"lock.fill"_qs, u"#3A76F0"_qs } },
        { C::proChat, { u"Slack"_qs, u"logo_slack"_qs, u"number.square.fill"_qs, u"#4A154B"_qs } },
        { C::proChat, { u"Teams"_qs, u"logo_microsoftteams"_qs, u"person.3.fill"_qs, u"#6264A7"_qs } },
        { C::proChat,
            { u"Google Chat"_qs, u"logo_googlechat"_qs, u"bubble.left.and.bubble.right.fill"_qs, u"#34A853"_qs } },
        { C::tweet, { u"X"_qs, u"logo_x"_qs, u"bird.fill"_qs, u"#000000"_qs } },
        { C::linkedin, { u"LinkedIn"_qs, u"logo_linkedin"_qs, u"briefcase.fill"_qs, u"#0A66C2"_qs } },
        { C::note, { u"Joplin"_qs, u"logo_joplin"_qs, u"note.text"_qs, u"#1071D3"_qs } },
        { C::note, { u"Simplenote"_qs, u"logo_simplenote"_qs, u"doc.text"_qs, u"#3361CC"_qs } },
        { C::note, { u"Evernote"_qs, u"logo_evernote"_qs, u"elephant"_qs, u"#00A82D"_qs } },
        { C::proNote, { u"Planify"_qs, u"logo_planify"_qs, u"checkmark.circle.fill"_qs, u"#4A90D9"_qs } },
        { C::proNote, { u"Todoist"_qs, u"logo_todoist"_qs, u"checklist"_qs, u"#E44332"_qs } },
        { C::proNote, { u"Asana"_qs, u"logo_asana"_qs, u"list.bullet"_qs, u"#F06A6A"_qs } },
        { C::proNote, { u"Jira"_qs, u"logo_jira"_qs, u"ticket.fill"_qs, u"#0052CC"_qs } },
        { C::proNote, { u"Linear"_qs, u"logo_linear"_qs, u"line.3.horizontal"_qs, u"#5E6AD2"_qs } },
        { C::structuredNote, { u"Notion"_qs, u"logo_notion"_qs, u"doc.richtext"_qs, u"#000000"_qs } },
        { C::structuredNote, { u"Obsidian"_qs, u"logo_obsidian"_qs, u"cube.fill"_qs, u"#7C3AED"_qs } },
        { C::structuredNote, { u"Google Docs"_qs, u"logo_googledocs"_qs, u"doc.text.fill"_qs, u"#4285F4"_qs } },
        { C::structuredNote, { u"Confluence"_qs, u"logo_confluence"_qs, u"doc.on.doc.fill"_qs, u"#0052CC"_qs } },
        { C::prompt, { u"ChatGPT"_qs, u"logo_openai"_qs, u"brain.head.profile"_qs, u"#10A37F"_qs } },
        { C::prompt, { u"Claude"_qs, u"logo_claude"_qs, u"sparkles"_qs, u"#D97757"_qs } },
        { C::prompt, { u"Gemini"_qs, u"logo_googlegemini"_qs, u"wand.and.stars"_qs, u"#8E75B2"_qs } },
        { C::prompt, { u"Perplexity"_qs, u"logo_perplexity"_qs, u"magnifyingglass"_qs, u"#1FB8CD"_qs } },
        { C::code, { u"Kate"_qs, u"logo_kate"_qs, u"hammer.fill"_qs, u"#1D99F3"_qs } },
        { C::code,
            { u"VS Code"_qs, u"logo_visualstudiocode"_qs, u"chevron.left.forwardslash.chevron.right"_qs,
                u"#007ACC"_qs } },
        { C::code, { u"JetBrains"_qs, u"logo_jetbrains"_qs, u"curlybraces"_qs, u"#FE315D"_qs } },
        { C::forums, { u"Reddit"_qs, u"logo_reddit"_qs, u"bubble.left.and.bubble.right.fill"_qs, u"#FF4500"_qs } },
        { C::forums, { u"Hacker News"_qs, u"logo_hackernews"_qs, u"y.circle.fill"_qs, u"#FF6600"_qs } },
        { C::forums,
            { u"Stack Overflow"_qs, u"logo_stackoverflow"_qs, u"chevron.left.forwardslash.chevron.right"_qs,
                u"#F48024"_qs } },
    };
    return rows;
}
}

// rawValue and the FromRaw functions invert each other over one table, e.g.
// RecordingMode::manualStop gives "manualStop", which parses back to it.
QString rawValue(RecordingMode mode)
{
    return recordingModes.raw(mode);
}
QString rawValue(ToneOption tone)
{
    return toneOptions.raw(tone);
}
QString rawValue(CustomizableAppContext context)
{
    // Indexes through rowOf instead of searching, so there is no empty-text fallback here.
    return QString::fromLatin1(rowOf(context).raw);
}
QString rawValue(AppContext context)
{
    return appContexts.raw(context);
}

std::optional<RecordingMode> recordingModeFromRaw(const QString &raw)
{
    return recordingModes.parse(raw);
}
std::optional<ToneOption> toneOptionFromRaw(const QString &raw)
{
    return toneOptions.parse(raw);
}
// Searches contextRows directly because these texts sit in the wider row struct; an unknown text
// gives nullopt.
std::optional<CustomizableAppContext> customizableAppContextFromRaw(const QString &raw)
{
    for (const auto &row : contextRows) {
        if (raw == QLatin1String(row.raw)) {
            return row.context;
        }
    }
    return std::nullopt;
}
std::optional<AppContext> appContextFromRaw(const QString &raw)
{
    return appContexts.parse(raw);
}

// Each span views a namespace-scope constant array, so it stays valid for the whole program and
// lists cases in table order.
std::span<const RecordingMode> allRecordingModes()
{
    return recordingModes.cases;
}
std::span<const ToneOption> allToneOptions()
{
    return toneOptions.cases;
}
std::span<const NavDestination> allNavDestinations()
{
    return navDestinations;
}
std::span<const CustomizableAppContext> allCustomizableAppContexts()
{
    return customizableContexts;
}
std::span<const AppContext> allAppContexts()
{
    return appContexts.cases;
}

QString displayName(CustomizableAppContext context)
{
    // Display names and prompts are decoded as UTF-8, stored texts and icon names as Latin-1.
    return QString::fromUtf8(rowOf(context).displayName);
}
QString iconName(CustomizableAppContext context)
{
    return QString::fromLatin1(rowOf(context).iconName);
}
QString defaultPrompt(CustomizableAppContext context)
{
    return QString::fromUtf8(rowOf(context).defaultPrompt);
}

const QList<AppLogo> &appLogos(CustomizableAppContext context)
{
    // Grouped once on first call into one list per context, sized from contextRows and filled in
    // logoRows order; a context with no rows gets an empty list.
    static const auto perContext = [] {
        std::array<QList<AppLogo>, contextRows.size()> lists;
        for (const auto &row : logoRows()) {
            lists[static_cast<std::size_t>(row.context)].append(row.logo);
        }
        return lists;
    }();
    return perContext[static_cast<std::size_t>(context)];
}

QJsonObject CustomPrompt::toJson() const
{
    // Writes exactly the three keys that fromJson requires, so a prompt round-trips.
    return QJsonObject {
        { u"appContext"_qs, appContext },
        { u"customPrompt"_qs, customPrompt },
        { u"isEnabled"_qs, isEnabled },
    };
}

std::optional<CustomPrompt> CustomPrompt::fromJson(const QJsonValue &value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const auto object = value.toObject();
    const auto context = object.value(u"appContext");
    const auto prompt = object.value(u"customPrompt");
    const auto enabled = object.value(u"isEnabled");
    // All three keys must be present with these exact JSON types: a missing isEnabled or a string
    // "true" rejects the whole object, and other keys are ignored. appContext is kept as text and
    // not checked against any table.
    if (!context.isString() || !prompt.isString() || !enabled.isBool()) {
        return std::nullopt;
    }
    return CustomPrompt { context.toString(), prompt.toString(), enabled.toBool() };
}

QColor colorFromHex(const QString &hex)
{
    // Trim everything that is not a letter or digit from both ends only.
    qsizetype begin = 0;
    qsizetype end = hex.size();
    // Strips punctuation and spaces from both ends only, so "#1A2B3C" and " 1A2B3C; " read alike.
    while (begin < end && !hex.at(begin).isLetterOrNumber()) {
        ++begin;
    }
    while (end > begin && !hex.at(end - 1).isLetterOrNumber()) {
        --end;
    }
    const QStringView text = QStringView(hex).mid(begin, end - begin);

    qsizetype i = 0;
    // A 0x or 0X prefix is skipped after trimming; "0x" alone leaves no digits and gives black.
    if (text.size() >= 2 && text.at(0) == u'0' && (text.at(1) == u'x' || text.at(1) == u'X')) {
        i = 2;
    }
    // An empty or all-punctuation text leaves value at 0: opaque black.
    quint64 value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        int d;
        if (c >= u'0' && c <= u'9') {
            d = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            d = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            d = c - u'A' + 10;
        } else {
            // Reading stops at the first non-hex character and keeps the digits before it, e.g.
            // "12zz" reads as 0x12, a near-black blue.
            break;
        }
        // With the top four bits already set, the shift would drop bits; the flag records this
        // instead of failing.
        if (value > (std::numeric_limits<quint64>::max() >> 4)) {
            overflow = true;
        }
        value = (value << 4) | quint64(d);
    }
    // More than 16 digits saturate to all ones, which gives white.
    if (overflow) {
        value = std::numeric_limits<quint64>::max();
    }
    // Only the low 24 bits are read: "#1A2B3C" gives red 0x1A/255 ≈ 0.10, green 0x2B/255 ≈ 0.17,
    // blue 0x3C/255 ≈ 0.24, and "FF1A2B3C" gives the same colour, its top byte ignored.
    const auto component = [value](int shift) {
        return double((value >> shift) & 0xff) / 255.0;
    };
    // Alpha is always 1, and short forms are not expanded: "#abc" reads as 0x000ABC, green 0x0A
    // and blue 0xBC.
    return QColor::fromRgbF(float(component(16)), float(component(8)), float(component(0)), 1.0f);
}
