# Events through the engine's real matcher to the test plug-in's command action.
zandor_add_bench(bench_events SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_events.cpp LIBS benchengine)
if(TARGET bench_events)
    target_compile_definitions(bench_events PRIVATE ZANDOR_TEST_PLUGIN_DIR="${ZANDOR_TEST_PLUGIN_DIR}")
    if(TARGET zandortestplugin)
        add_dependencies(bench_events zandortestplugin)
    endif()
endif()
