zandor_add_bench(bench_meshlinkdispatch SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_meshlinkdispatch.cpp ${CMAKE_CURRENT_SOURCE_DIR}/meshlinkbench.h LIBS meshlinkstack Qt5::Core)
