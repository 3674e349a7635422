# Device-manager conditions through the real engine, the control named by id and by path.
zandor_add_bench(bench_dmconditions SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_dmconditions.cpp
    LIBS benchengine)
if(TARGET bench_dmconditions)
    target_compile_definitions(bench_dmconditions PRIVATE ZANDOR_PLUGIN_DIR="${ZANDOR_PLUGIN_DIR}")
    if(TARGET zandoractions)
        add_dependencies(bench_dmconditions zandoractions)
    endif()
endif()
