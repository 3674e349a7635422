# Script actions through the real engine: an event in, a Lua "return true" out, its true node run.
zandor_add_bench(bench_scriptactions SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_scriptactions.cpp
    LIBS benchengine)
if(TARGET bench_scriptactions)
    target_compile_definitions(bench_scriptactions PRIVATE ZANDOR_PLUGIN_DIR="${ZANDOR_PLUGIN_DIR}")
    if(TARGET zandoractions)
        add_dependencies(bench_scriptactions zandoractions)
    endif()
endif()
