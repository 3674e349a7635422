# An IR remote button through the real engine to the ZIR output report at the loopback peer.
if(TARGET zircore)
    zandor_add_bench(bench_irremotes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_irremotes.cpp
        ${CMAKE_SOURCE_DIR}/tests/zircore/loopbackhid.cpp
        LIBS zircore shared script Qt5::Core Qt5::Test)
    if(TARGET bench_irremotes)
        target_include_directories(bench_irremotes PRIVATE ${CMAKE_SOURCE_DIR}/tests/zircore ${CMAKE_SOURCE_DIR}/src/zircore)
        target_compile_definitions(bench_irremotes PRIVATE ZANDOR_PLUGIN_DIR="${ZANDOR_PLUGIN_DIR}")
        add_dependencies(bench_irremotes ZIR irremotes)
    endif()
endif()
