# Script plug-in actions through the real engine, and the model replay after a Lua reset.
zandor_add_bench(bench_scriptplugin SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_scriptplugin.cpp
    LIBS benchengine)
if(TARGET bench_scriptplugin)
    target_compile_definitions(bench_scriptplugin PRIVATE ZANDOR_PLUGIN_DIR="${ZANDOR_PLUGIN_DIR}")
    if(TARGET scripthost)
        add_dependencies(bench_scriptplugin scripthost)
    endif()
endif()
