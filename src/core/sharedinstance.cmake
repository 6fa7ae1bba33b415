# The shared-instance template of the shared services (header only).
list(APPEND CORE_SOURCES sharedinstance.h)
