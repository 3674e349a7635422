# Runs that a command suspends and that go on when resumed, through the real engine.
zandor_add_bench(bench_suspendedruns SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_suspendedruns.cpp LIBS benchengine)
if(TARGET bench_suspendedruns)
    target_compile_definitions(bench_suspendedruns PRIVATE ZANDOR_TEST_PLUGIN_DIR="${ZANDOR_TEST_PLUGIN_DIR}")
    if(TARGET zandortestplugin)
        add_dependencies(bench_suspendedruns zandortestplugin)
    endif()
endif()
