# The USB-UIRT driver library's stream and code handling.
if(TARGET uuirtdrv)
    zandor_add_fuzz(fuzz_uirtstream SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_uirtstream.cpp LIBS uuirtdrv irbase)
endif()
