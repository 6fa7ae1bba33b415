list(APPEND PLATFORM_SOURCES
    keyboardshortcut.h keyboardshortcut.cpp
    globalshortcutservice.h globalshortcutservice.cpp
    linux/x11globalshortcutservice.h linux/x11globalshortcutservice.cpp
    desktopcompositor.h linux/x11desktopcompositor.cpp
)
pkg_check_modules(XCB_SHORTCUTS REQUIRED IMPORTED_TARGET xcb xcb-xkb xcb-xinput)
target_link_libraries(tavlen_platform PUBLIC PkgConfig::XCB_SHORTCUTS)
