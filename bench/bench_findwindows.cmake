# Needs a private display: the fixture of the tests starts Xvfb and openbox.
find_package(X11 REQUIRED)
zandor_add_bench(bench_findwindows
    SOURCES bench_findwindows.cpp ${CMAKE_SOURCE_DIR}/tests/support/displayfixture.cpp
    LIBS desktop shared Qt5::Core ${X11_LIBRARIES})
if(TARGET bench_findwindows)
    target_include_directories(bench_findwindows PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
endif()
