zandor_add_bench(bench_meshlink SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_meshlink.cpp ${CMAKE_CURRENT_SOURCE_DIR}/meshlinkbench.h LIBS meshlinkstack Qt5::Core)
