# The device set-up is the tests' host: only where the tests are built.
if(TARGET zandortesthost)
    zandor_add_bench(bench_linkmodemdevices SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_linkmodemdevices.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/ptypeer.cpp ${CMAKE_SOURCE_DIR}/tests/linkmodem/modememulator.cpp
        ${CMAKE_SOURCE_DIR}/tests/linkmodem/modememulator.h
        LIBS linkmodemplugincore linkmodemstack zandortesthost shared script Qt5::Core Qt5::Network Qt5::SerialPort Qt5::Test
            PkgConfig::LUA -lutil)
    if(TARGET bench_linkmodemdevices)
        target_include_directories(bench_linkmodemdevices PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
            ${CMAKE_SOURCE_DIR}/tests/linkmodem)
        target_compile_definitions(bench_linkmodemdevices PRIVATE ZANDOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    endif()
endif()
