# Nest "put" events through the stream's line cutting and the registry.
if(TARGET nestcore)
    zandor_add_bench(bench_nestput SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_nestput.cpp LIBS nestcore Qt5::Core)
endif()
