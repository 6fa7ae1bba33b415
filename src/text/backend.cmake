# The backend enhancement client.
list(APPEND TEXT_SOURCES
    aiprocessingerror.h aiprocessingerror.cpp
    textprocessor.h textprocessor.cpp
)
target_link_libraries(tavlen_text PUBLIC Qt6::Network QCoro6::Network)
