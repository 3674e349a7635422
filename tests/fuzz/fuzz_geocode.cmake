# The reverse geocoder lives in the front end's code.
zandor_add_fuzz(fuzz_geocode SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_geocode.cpp LIBS zandorfrontend shared)
