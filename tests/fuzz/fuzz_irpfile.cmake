# The .IRP line reader of the remotes plug-in.
zandor_add_fuzz(fuzz_irpfile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_irpfile.cpp
    ${CMAKE_SOURCE_DIR}/src/irremotes/irpfile.cpp LIBS Qt5::Core)
if(TARGET fuzz_irpfile)
    target_include_directories(fuzz_irpfile PRIVATE ${CMAKE_SOURCE_DIR}/src/irremotes)
endif()
