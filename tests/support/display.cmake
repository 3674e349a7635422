# The private X display with its window manager, and the probe window program it starts.
# Test folders that need a display include this file; the targets are made once.
include_guard(GLOBAL)
find_package(X11 REQUIRED)
add_executable(probewindow ${CMAKE_SOURCE_DIR}/tests/support/probewindow/probewindow.cpp)
set_target_properties(probewindow PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/bin")
target_link_libraries(probewindow PRIVATE Qt5::Widgets ${X11_LIBRARIES} xcb)
zandor_add_library(zandordisplay STATIC
    SOURCES ${CMAKE_SOURCE_DIR}/tests/support/displayfixture.cpp
    LIBS Qt5::Core ${X11_LIBRARIES}
    INCLUDES ${CMAKE_SOURCE_DIR}/tests/support)
add_dependencies(zandordisplay probewindow)
