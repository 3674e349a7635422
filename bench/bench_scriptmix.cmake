# Ten script actions on ten event texts in turn, through the real engine.
zandor_add_bench(bench_scriptmix SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_scriptmix.cpp
    LIBS benchengine)
if(TARGET bench_scriptmix)
    target_compile_definitions(bench_scriptmix PRIVATE ZANDOR_PLUGIN_DIR="${ZANDOR_PLUGIN_DIR}")
    if(TARGET zandoractions)
        add_dependencies(bench_scriptmix zandoractions)
    endif()
endif()
