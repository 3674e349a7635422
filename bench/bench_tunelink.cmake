# The media server reader lives in tunelink; the record builder is shared with its tests.
zandor_add_bench(bench_tunelink SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_tunelink.cpp LIBS tunelink)
if(TARGET bench_tunelink)
    target_include_directories(bench_tunelink PRIVATE ${CMAKE_SOURCE_DIR}/tests/tunelink)
endif()
