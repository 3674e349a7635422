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

# A private accessibility bus, and the two programs whose controls it publishes: a GTK 3 window
# (python3-gi) and a Qt Widgets window.
find_package(Qt5 5.15 REQUIRED COMPONENTS DBus)
add_executable(qtprobe ${CMAKE_SOURCE_DIR}/tests/support/a11yprograms/qtprobe.cpp)
set_target_properties(qtprobe PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/bin")
target_link_libraries(qtprobe PRIVATE Qt5::Widgets)
zandor_add_library(zandora11y STATIC
    SOURCES ${CMAKE_SOURCE_DIR}/tests/support/a11yfixture.cpp
    LIBS zandordisplay Qt5::Core Qt5::DBus
    INCLUDES ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(zandora11y PRIVATE
    ZANDOR_A11Y_PROGRAMS="${CMAKE_SOURCE_DIR}/tests/support/a11yprograms")
add_dependencies(zandora11y qtprobe)
