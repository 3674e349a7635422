# The zip-code lookup in the front end's real resource.
zandor_add_bench(bench_zipcodes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_zipcodes.cpp LIBS zandorfrontend)
