# The build information of the application and of the identity service (compiled-in resources,
# values from the build settings), the identity-service interface and its Firebase Authentication REST client.
find_package(Qt6Keychain REQUIRED)

if(TAVLEN_FIREBASE_ANONYMOUS_ENABLED)
    set(TAVLEN_INFO_ANONYMOUS_ENABLED true)
else()
    set(TAVLEN_INFO_ANONYMOUS_ENABLED false)
endif()
# Only for a provider that asks one of installed applications; empty: none is sent.
set(TAVLEN_GOOGLE_CLIENT_SECRET "" CACHE STRING "Google OAuth client secret (optional)")
configure_file(resources/buildinfo.json.in ${CMAKE_CURRENT_BINARY_DIR}/buildinfo/buildinfo.json @ONLY)
configure_file(resources/identityservice.json.in ${CMAKE_CURRENT_BINARY_DIR}/buildinfo/identityservice.json @ONLY)
# The sign-in tests give their OpenID Connect provider the client the binary is built with.
set_property(GLOBAL PROPERTY TAVLEN_IDENTITY_INFO_FILE ${CMAKE_CURRENT_BINARY_DIR}/buildinfo/identityservice.json)

list(APPEND PLATFORM_SOURCES
    buildinfo.h buildinfo.cpp
    identityuser.h
    identityservice.h identityservice.cpp
    linux/firebaseidentityservice.h linux/firebaseidentityservice.cpp
)
qt_add_resources(tavlen_platform tavlen_buildinfo
    PREFIX /tavlen
    BASE ${CMAKE_CURRENT_BINARY_DIR}/buildinfo
    FILES ${CMAKE_CURRENT_BINARY_DIR}/buildinfo/buildinfo.json
          ${CMAKE_CURRENT_BINARY_DIR}/buildinfo/identityservice.json
)
target_link_libraries(tavlen_platform PUBLIC Qt6Keychain::Qt6Keychain)
