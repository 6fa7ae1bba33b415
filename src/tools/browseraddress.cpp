// tavlen-browser-address --application NAME
//
// Prints the text of the address bar in the front window of the application NAME (its name on
// the accessibility bus) and exits 0; exits non-zero when there is no such application, window
// or address bar. Tavlen runs it with fixed arguments and kills it after two seconds.

#include <atspi/atspi.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// A browser window has a few hundred accessible objects outside its web pages.
constexpr int maximumVisited = 5000;
constexpr int maximumDepth = 40;

struct Search {
    int visited = 0;
};

bool hasState(AtspiAccessible *object, AtspiStateType state)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(object);
    if (!states) {
        return false;
    }
    const bool present = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return present;
}

std::string nameOf(AtspiAccessible *object)
{
    gchar *name = atspi_accessible_get_name(object, nullptr);
    std::string result = name ? name : "";
    g_free(name);
    return result;
}

bool isAddressField(AtspiAccessible *object, AtspiRole role)
{
    if (role == ATSPI_ROLE_ENTRY) {
        return true;
    }
    // GTK and some Chromium versions report a single-line editable text rather than an entry.
    return role == ATSPI_ROLE_TEXT && hasState(object, ATSPI_STATE_EDITABLE)
        && hasState(object, ATSPI_STATE_SINGLE_LINE);
}

// The first text field inside a tool bar, depth first; web pages are not entered, so a text
// field of the page is never taken for the address bar.
AtspiAccessible *findAddressField(AtspiAccessible *object, bool inToolBar, int depth, Search &search)
{
    if (depth > maximumDepth || ++search.visited > maximumVisited) {
        return nullptr;
    }
    const AtspiRole role = atspi_accessible_get_role(object, nullptr);
    if (role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME) {
        return nullptr;
    }
    if (inToolBar && isAddressField(object, role)) {
        g_object_ref(object);
        return object;
    }
    const bool childrenInToolBar = inToolBar || role == ATSPI_ROLE_TOOL_BAR;
    const gint count = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(object, i, nullptr);
        if (!child) {
            continue;
        }
        AtspiAccessible *found = findAddressField(child, childrenInToolBar, depth + 1, search);
        g_object_unref(child);
        if (found) {
            return found;
        }
    }
    return nullptr;
}

// The active window of the application, else its first window.
AtspiAccessible *frontWindow(AtspiAccessible *application)
{
    AtspiAccessible *first = nullptr;
    const gint count = atspi_accessible_get_child_count(application, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible *window = atspi_accessible_get_child_at_index(application, i, nullptr);
        if (!window) {
            continue;
        }
        if (hasState(window, ATSPI_STATE_ACTIVE)) {
            if (first) {
                g_object_unref(first);
            }
            return window;
        }
        if (!first) {
            first = window;
        } else {
            g_object_unref(window);
        }
    }
    return first;
}

AtspiAccessible *findApplication(const char *name)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    if (!desktop) {
        return nullptr;
    }
    AtspiAccessible *match = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count && !match; ++i) {
        AtspiAccessible *application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application) {
            continue;
        }
        if (nameOf(application) == name) {
            match = application;
        } else {
            g_object_unref(application);
        }
    }
    g_object_unref(desktop);
    return match;
}

int readAddress(const char *applicationName)
{
    AtspiAccessible *application = findApplication(applicationName);
    if (!application) {
        return 2;
    }
    AtspiAccessible *window = frontWindow(application);
    g_object_unref(application);
    if (!window) {
        return 3;
    }
    Search search;
    AtspiAccessible *field = findAddressField(window, false, 0, search);
    g_object_unref(window);
    if (!field) {
        return 4;
    }
    AtspiText *text = atspi_accessible_get_text_iface(field);
    g_object_unref(field);
    if (!text) {
        return 5;
    }
    gchar *address = atspi_text_get_text(text, 0, -1, nullptr);
    g_object_unref(text);
    if (!address || !*address) {
        g_free(address);
        return 6;
    }
    std::printf("%s\n", address);
    g_free(address);
    return std::fflush(stdout) == 0 ? 0 : 7;
}
}

int main(int argc, char *argv[])
{
    if (argc != 3 || std::strcmp(argv[1], "--application") != 0 || !*argv[2]) {
        std::fprintf(stderr, "usage: %s --application NAME\n", argv[0]);
        return 64;
    }
    // 2: no accessibility bus; any further call would abort in libatspi.
    if (atspi_init() == 2) {
        return 1;
    }
    // Every call is a D-Bus round trip; an application that does not answer must not hold us.
    atspi_set_timeout(1000, 1500);
    const int status = readAddress(argv[2]);
    // Ends without atspi_exit() and the exit handlers: they can wait on the bus, and the
    // library's caches are the system's to free.
    std::fflush(stdout);
    std::_Exit(status);
}
