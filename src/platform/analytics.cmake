# Product-analytics client: batching HTTP client of the analytics intake.
list(APPEND PLATFORM_SOURCES
    linux/analyticstimer.h linux/analyticstimer.cpp
    linux/httpanalyticsclient.h linux/httpanalyticsclient.cpp
)
set_source_files_properties(linux/httpanalyticsclient.cpp PROPERTIES
    COMPILE_DEFINITIONS "TAVLEN_ANALYTICS_API_KEY=\"${TAVLEN_ANALYTICS_API_KEY}\"")
