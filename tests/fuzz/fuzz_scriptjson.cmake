# The device-tree reader of the script plug-ins, built from its own source (the plug-in hides it).
zandor_add_fuzz(fuzz_scriptjson SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_scriptjson.cpp
    ${CMAKE_SOURCE_DIR}/src/scripthost/scriptcommon.cpp LIBS shared script)
if(TARGET fuzz_scriptjson)
    target_include_directories(fuzz_scriptjson PRIVATE ${CMAKE_SOURCE_DIR}/src/scripthost)
endif()
