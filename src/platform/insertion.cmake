# Text insertion: frontmost application (EWMH), AT-SPI, XTest keys, the clipboard.
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2 gobject-2.0)
pkg_check_modules(XCB_INSERTION REQUIRED IMPORTED_TARGET xcb xcb-xtest)
find_package(QCoro6 REQUIRED COMPONENTS DBus)
list(APPEND PLATFORM_SOURCES
    accessibleelement.h accessibilityservice.h focusedelementrequest.h synthetickeyboard.h clipboardservice.h
    textoffsets.h textoffsets.cpp
    linux/xcbconnection.h linux/xcbconnection.cpp
    linux/applicationidentity.h linux/applicationidentity.cpp
    linux/x11frontmostapplicationservice.h linux/x11frontmostapplicationservice.cpp
    linux/xtestsynthetickeyboard.h linux/xtestsynthetickeyboard.cpp
    linux/qtclipboardservice.h linux/qtclipboardservice.cpp
    linux/x11clipboardreader.h linux/x11clipboardreader.cpp
    linux/atspiaccessibleelement.h linux/atspiaccessibleelement.cpp
    linux/ownprocesselement.h linux/ownprocesselement.cpp
    linux/atspiaccessibilityservice.h linux/atspiaccessibilityservice.cpp
)
target_link_libraries(tavlen_platform PUBLIC PkgConfig::XCB_INSERTION QCoro6::DBus PRIVATE PkgConfig::ATSPI)
