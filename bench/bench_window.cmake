# The real window, offscreen, logged in to its in-process back end under a stream of events.
if(TARGET zandorfrontend)
    zandor_add_bench(bench_window SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_window.cpp
        LIBS zandorfrontend Qt5::Widgets Qt5::Network)
endif()
