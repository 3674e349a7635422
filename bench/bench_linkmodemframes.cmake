zandor_add_bench(bench_linkmodemframes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_linkmodemframes.cpp
    LIBS linkmodemstack shared Qt5::Core)
