zandor_add_bench(bench_onewiresearch
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_onewiresearch.cpp
        ${CMAKE_SOURCE_DIR}/tests/sensorbus/ds2480emulator.cpp
        ${CMAKE_SOURCE_DIR}/tests/sensorbus/onewirebus.cpp
    LIBS onewirekit shared Qt5::Core Qt5::SerialPort -lutil)
if(TARGET bench_onewiresearch)
    target_include_directories(bench_onewiresearch PRIVATE ${CMAKE_SOURCE_DIR}/tests/sensorbus)
endif()
