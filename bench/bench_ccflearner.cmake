if(TARGET zircore)
    zandor_add_bench(bench_ccflearner SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_ccflearner.cpp LIBS zircore Qt5::Core)
endif()
