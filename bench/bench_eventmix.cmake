# Events that change, through the engine's real matcher to the test plug-in's command action.
zandor_add_bench(bench_eventmix SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_eventmix.cpp LIBS benchengine)
if(TARGET bench_eventmix)
    target_compile_definitions(bench_eventmix PRIVATE ZANDOR_TEST_PLUGIN_DIR="${ZANDOR_TEST_PLUGIN_DIR}")
    if(TARGET zandortestplugin)
        add_dependencies(bench_eventmix zandortestplugin)
    endif()
endif()
