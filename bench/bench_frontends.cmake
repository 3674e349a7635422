# The event stream through the real engine with front ends logged in over the real wire.
zandor_add_bench(bench_frontends SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_frontends.cpp LIBS benchengine)
if(TARGET bench_frontends)
    target_compile_definitions(bench_frontends PRIVATE ZANDOR_TEST_PLUGIN_DIR="${ZANDOR_TEST_PLUGIN_DIR}")
    if(TARGET zandortestplugin)
        add_dependencies(bench_frontends zandortestplugin)
    endif()
endif()
