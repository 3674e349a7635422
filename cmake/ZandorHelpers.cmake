# Helpers shared by every folder of the build.
include(CMakeParseArguments)

# Precompiled headers. Nearly every file of the libraries, plug-ins and tests parses the same Qt
# headers, which costs more than most of our own files; on a two-core machine that alone decides
# whether a cold build fits. Each kind of target (library, plug-in, test) shares one precompiled
# copy built with the same flags, so the compiler accepts it. Only Qt's own headers go in, and none
# of them reads our macros, so targets with different definitions share it safely.
# QtTest's own headers stay out: they read per-target macros (the modules linked, the build folder).
option(ZANDOR_PCH "Precompile the common Qt headers" ON)
set(ZANDOR_PCH_HEADERS
    <QByteArray> <QCoreApplication> <QDataStream> <QDateTime> <QDebug> <QDir> <QFile> <QFileInfo>
    <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QLoggingCategory> <QMap> <QMetaType>
    <QMutex> <QObject> <QPointer> <QProcess> <QRegularExpression> <QSet> <QSharedPointer> <QString>
    <QStringList> <QTemporaryDir> <QTimer> <QUrl> <QVariant> <QVector>
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDialogButtonBox> <QFormLayout> <QGridLayout>
    <QGroupBox> <QHBoxLayout> <QLabel> <QLineEdit> <QListWidget> <QMessageBox> <QPlainTextEdit>
    <QPushButton> <QSpinBox> <QStackedWidget> <QTreeWidget> <QVBoxLayout> <QWidget>
    <QHostAddress> <QTcpServer> <QTcpSocket> <QUdpSocket>)
set(ZANDOR_PCH_TEST_HEADERS <QSignalSpy>)

# _zandor_use_pch(<target> LIBRARY|PLUGIN|TEST): compile <target> with the shared precompiled
# headers of its kind.
function(_zandor_use_pch target kind)
    if(NOT ZANDOR_PCH)
        return()
    endif()
    string(TOLOWER "zandor_pch_${kind}" provider)
    set(modules Qt5::Widgets Qt5::Network)
    if(kind STREQUAL "TEST")
        list(APPEND modules Qt5::Test)
    endif()
    if(NOT TARGET ${provider})
        set(source "${CMAKE_BINARY_DIR}/zandor_pch/${provider}.cpp")
        file(CONFIGURE OUTPUT "${source}" CONTENT "// Builds the shared precompiled headers.\n")
        add_library(${provider} OBJECT "${source}")
        # Only Qt Core's usage requirements: the compiler refuses a precompiled header made with a
        # macro (such as QT_GUI_LIB) that the file using it does not define, and every target
        # links Qt Core. The other modules lend only their include folders.
        target_link_libraries(${provider} PRIVATE Qt5::Core)
        target_compile_definitions(${provider} PRIVATE _REENTRANT)
        foreach(module IN LISTS modules)
            target_include_directories(${provider} SYSTEM PRIVATE
                $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
        endforeach()
        set_target_properties(${provider} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        # The same code-generation flags as the targets that reuse it.
        if(kind STREQUAL "PLUGIN")
            set_target_properties(${provider} PROPERTIES POSITION_INDEPENDENT_CODE ON
                CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
        elseif(kind STREQUAL "LIBRARY")
            set_target_properties(${provider} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        endif()
        set(headers ${ZANDOR_PCH_HEADERS})
        if(kind STREQUAL "TEST")
            list(APPEND headers ${ZANDOR_PCH_TEST_HEADERS})
        endif()
        target_precompile_headers(${provider} PRIVATE ${headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${provider})
    # The audio libraries' pkg-config flags add _REENTRANT to whatever links the desktop layer,
    # and the compiler refuses the shared copy when that macro differs. glibc ignores it under
    # g++ (_GNU_SOURCE already selects a newer POSIX level), so every user defines it.
    target_compile_definitions(${target} PRIVATE _REENTRANT)
    # Should the compiler ever refuse the precompiled copy, it reads the headers themselves,
    # so every target must see them, including targets that link fewer Qt modules.
    foreach(module IN LISTS modules)
        target_include_directories(${target} SYSTEM PRIVATE
            $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
endfunction()

# zandor_add_library(<name> [SHARED|STATIC] SOURCES ... [LIBS ...] [INCLUDES ...])
# Shared libraries land in bin/ beside the programs; their symbols stay visible.
function(zandor_add_library name)
    cmake_parse_arguments(ARG "SHARED;STATIC" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
    if(ARG_STATIC)
        add_library(${name} STATIC ${ARG_SOURCES})
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    else()
        add_library(${name} SHARED ${ARG_SOURCES})
    endif()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/include ${ARG_INCLUDES})
    if(ARG_LIBS)
        target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    endif()
    # A library free of Qt (the window hook) must stay so: the Qt headers would tie it to QtCore.
    set(uses_qt FALSE)
    foreach(lib IN LISTS ARG_LIBS)
        if(lib MATCHES "^Qt5::")
            set(uses_qt TRUE)
        elseif(TARGET ${lib})
            get_target_property(imported ${lib} IMPORTED)
            if(NOT imported)
                set(uses_qt TRUE)
            endif()
        endif()
    endforeach()
    if(uses_qt)
        _zandor_use_pch(${name} LIBRARY)
    endif()
endfunction()

# zandor_add_plugin(<name> IID <com.Nortavex.Plugins.X> SOURCES ... [LIBS ...] [TEST])
# A Qt plug-in library in bin/plugins/ (tests/plugins/ with TEST) with hidden symbols, so that
# two plug-ins' classes of the same name never clash in one process. Its metadata comes from the
# checked-in <name>.json.in beside the calling CMakeLists.txt, configured into
# <name>_metadata.json for the plug-in class's
# Q_PLUGIN_METADATA(IID "<iid>" FILE "<name>_metadata.json").
function(zandor_add_plugin name)
    cmake_parse_arguments(ARG "TEST" "IID" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_IID MATCHES "^com\\.Nortavex\\.Plugins\\.")
        message(FATAL_ERROR "zandor_add_plugin(${name}): IID must begin with com.Nortavex.Plugins.")
    endif()
    set(metadata "${CMAKE_CURRENT_SOURCE_DIR}/${name}.json.in")
    if(NOT EXISTS "${metadata}")
        message(FATAL_ERROR "zandor_add_plugin(${name}): ${metadata} is missing")
    endif()
    configure_file("${metadata}" "${CMAKE_CURRENT_BINARY_DIR}/${name}_metadata.json" @ONLY)
    add_library(${name} MODULE ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE ZANDOR_PLUGIN_IID="${ARG_IID}")
    set_target_properties(${name} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        PREFIX "lib")
    if(ARG_TEST)
        set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${ZANDOR_TEST_PLUGIN_DIR}")
    else()
        set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${ZANDOR_PLUGIN_DIR}")
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    _zandor_use_pch(${name} PLUGIN)
endfunction()

# zandor_add_test(<name> SOURCES ... [LIBS ...] [ENV k=v ...])
# One QtTest program, run by ctest headless, with the sanitizers' options set.
function(zandor_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
    if(NOT ZANDOR_BUILD_TESTS)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/bin")
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE
        ZANDOR_TEST_PLUGIN_DIR="${ZANDOR_TEST_PLUGIN_DIR}"
        ZANDOR_PLUGIN_DIR="${ZANDOR_PLUGIN_DIR}"
        ZANDOR_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
        ZANDOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBS})
    _zandor_use_pch(${name} TEST)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;ASAN_OPTIONS=detect_leaks=1:detect_odr_violation=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;${ARG_ENV}")
endfunction()

# zandor_add_fuzz(<name> SOURCES ... [LIBS ...])
# A libFuzzer-style target (LLVMFuzzerTestOneInput). With clang it links libFuzzer; with gcc
# it links a small driver that replays seeds and runs random and mutated inputs for a bounded
# number of rounds. ctest runs it briefly either way.
function(zandor_add_fuzz name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT ZANDOR_BUILD_TESTS)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/bin")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        add_test(NAME ${name} COMMAND ${name} -runs=20000)
    else()
        target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzzdriver.cpp)
        add_test(NAME ${name} COMMAND ${name} 20000)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    # Fuzz runs are the longest tests by far; a high cost makes ctest start them first, so that
    # on a fresh clone (no timings of an earlier run yet) they overlap the many short tests
    # instead of running alone at the end. Under the sanitizers one of them takes 90 s on an idle
    # machine and over 250 s beside a full load, so they get more time than other tests.
    set_tests_properties(${name} PROPERTIES
        TIMEOUT 900
        COST 1000
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
endfunction()

# zandor_add_bench(<name> SOURCES ... [LIBS ...]) : a Google Benchmark program in bench/.
function(zandor_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark QUIET)
    if(NOT benchmark_FOUND)
        message(STATUS "Google Benchmark not found; skipping ${name}")
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
endfunction()
