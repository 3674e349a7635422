# The audio device list that the system actions' front end reads from the back end.
zandor_add_fuzz(fuzz_audiodevicelist SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_audiodevicelist.cpp
    ${CMAKE_SOURCE_DIR}/src/systemactions/audiodevicelist.cpp
    ${CMAKE_SOURCE_DIR}/src/systemactions/audiomixer.h LIBS shared Qt5::Core)
if(TARGET fuzz_audiodevicelist)
    target_include_directories(fuzz_audiodevicelist PRIVATE ${CMAKE_SOURCE_DIR}/src/systemactions)
endif()
