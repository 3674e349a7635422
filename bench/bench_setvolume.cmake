# Set-volume commands through the real engine against a private sound server (the tests' fixture).
find_package(Qt5 5.15 REQUIRED COMPONENTS DBus)
zandor_add_bench(bench_setvolume
    SOURCES bench_setvolume.cpp ${CMAKE_SOURCE_DIR}/tests/support/pulsefixture.cpp
    LIBS shared script Qt5::Core)
if(TARGET bench_setvolume)
    target_include_directories(bench_setvolume PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    target_compile_definitions(bench_setvolume PRIVATE ZANDOR_PLUGIN_DIR="${ZANDOR_PLUGIN_DIR}")
    if(TARGET systemactions)
        add_dependencies(bench_setvolume systemactions)
    endif()
endif()
