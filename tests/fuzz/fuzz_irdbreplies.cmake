# Replies of the infrared code database, as the remotes plug-in's forms read them.
if(TARGET irremotesforms)
    zandor_add_fuzz(fuzz_irdbreplies SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_irdbreplies.cpp LIBS irremotesforms)
    if(TARGET fuzz_irdbreplies)
        target_include_directories(fuzz_irdbreplies PRIVATE ${CMAKE_SOURCE_DIR}/src/irremotes)
    endif()
endif()
