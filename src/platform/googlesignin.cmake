# The Google sign-in client's redirect: a loopback listener (Qt NetworkAuth).
find_package(Qt6 REQUIRED COMPONENTS NetworkAuth)
list(APPEND PLATFORM_SOURCES googlesigninclient.h linux/loopbackgooglesigninclient.h linux/loopbackgooglesigninclient.cpp)
target_link_libraries(tavlen_platform PUBLIC Qt6::NetworkAuth)
