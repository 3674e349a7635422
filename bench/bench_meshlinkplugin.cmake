if(TARGET zandortesthost)
    zandor_add_bench(bench_meshlinkplugin SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_meshlinkplugin.cpp ${CMAKE_CURRENT_SOURCE_DIR}/meshlinkbench.h
        LIBS meshlinkplugin zandortesthost Qt5::Core)
endif()
