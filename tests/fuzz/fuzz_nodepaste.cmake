# The paste reader lives in the front end's window code.
zandor_add_fuzz(fuzz_nodepaste SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_nodepaste.cpp LIBS zandorfrontend shared)
