# The demonstration's views run against a fake preview.
target_sources(tst_qml PRIVATE ${PROJECT_SOURCE_DIR}/tests/fakes/fakepreview.h)
