# JUCE, from Debian's juce-modules-source 7.0.5: one target, ql_juce, compiles the modules the
# project uses; every JUCE user in the project (storage, interface, the plug-in, the tools and
# their tests) links ql_juce. The headless engine (core to engine) never does.
#
# Why one target:
# - JUCE's module targets (juce::juce_core, ...) are INTERFACE libraries whose .cpp files are
#   INTERFACE_SOURCES. Every target that links one, directly or through a PUBLIC or INTERFACE
#   chain, compiles the module again, and two targets that both compiled juce_core, linked into
#   one binary, define every JUCE symbol twice.
# - ql_juce links the modules PRIVATE. For a static library CMake passes private links on as
#   $<LINK_ONLY:...>: the modules' link libraries (zlib, libatomic, pkg-config packages) reach
#   each binary, their sources and flags do not. ql_juce then re-exports the modules' include
#   directories, as SYSTEM, and their compile definitions. So each module is compiled once per
#   build configuration, and every binary gets its objects from the one archive.
# - A subsystem that needs another module adds it to QL_JUCE_MODULES below; nothing else links
#   a juce:: module target.
#
# The plug-in (juce_add_plugin, VST3 + LV2 + Standalone): juce_add_plugin makes a static
# "shared code" target, which compiles the sources of whatever module targets are linked to it
# (plus juce_audio_plugin_client_utils, which it adds itself), and one wrapper target per format
# that links the shared code and compiles only JUCE's wrapper for that format
# (juce::juce_audio_plugin_client_<format>: sources and JucePlugin_Build_<format> only, no
# module). The plug-in therefore links ql_juce and the project's libraries to its shared code
# and never a juce:: module target; the modules it needs (juce_audio_processors,
# juce_audio_utils, ...) join QL_JUCE_MODULES. The wrappers learn which modules exist from the
# JUCE_MODULE_AVAILABLE_* definitions that reach the shared code through ql_juce. On Linux the
# modules read no plug-in definition that matters (the plug-in's name for accessibility and
# JACK, and the splash screen, which JUCE_DISPLAY_SPLASH_SCREEN=0 switches off).
# - ql_juce is compiled as juce_add_plugin compiles its shared code: position-independent
#   (a plug-in is a shared object) with hidden symbols (two JUCE plug-ins in one host must not
#   bind to each other's JUCE). Every project library is position-independent for the same
#   reason (see the top-level CMakeLists.txt).
#
# Warnings: ql_juce does not link ql_warnings, and its include directory reaches the project's
# targets as a system directory, so -Wall -Wextra apply to the project's own sources only.

find_package(JUCE CONFIG REQUIRED)

set(QL_JUCE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    # The on-screen keyboard (MidiKeyboardComponent) lives in juce_audio_utils, which brings
    # the audio basics, formats, devices and processors and juce_gui_extra with it.
    juce_audio_basics
    juce_audio_formats
    juce_audio_devices
    juce_gui_extra
    juce_audio_processors
    juce_audio_utils
)
# juce_dsp serves only the benchmarks that run the project's DSP beside JUCE's; sanitizer
# builds build no benchmarks, so they skip compiling it.
if(QL_SANITIZE STREQUAL "")
    list(APPEND QL_JUCE_MODULES juce_dsp)
endif()

add_library(ql_juce STATIC)
foreach(module IN LISTS QL_JUCE_MODULES)
    target_link_libraries(ql_juce PRIVATE juce::${module})
endforeach()
# Project-wide JUCE settings. They reach every user through the re-export below, so the modules
# and their users always agree (class layouts depend on some of them).
target_compile_definitions(ql_juce
    PRIVATE
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        # The blocking message boxes, choosers and modal dialogs whose answer a caller waits
        # for (and the GUI tests' message pump) are compiled out without this; the async forms
        # stay preferred wherever nothing waits for the answer.
        JUCE_MODAL_LOOPS_PERMITTED=1
    INTERFACE
        $<TARGET_PROPERTY:ql_juce,COMPILE_DEFINITIONS>)
# Debian strips the codec sources JUCE bundles (PNG and JPEG in juce_graphics, FLAC and Ogg
# Vorbis in juce_audio_formats) and leaves the formats on: the modules call the system
# libraries instead. The linker keeps only those a binary uses.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QL_JUCE_SYSTEM_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)
target_link_libraries(ql_juce PRIVATE PkgConfig::QL_JUCE_SYSTEM_CODECS)
target_include_directories(ql_juce SYSTEM INTERFACE $<TARGET_PROPERTY:ql_juce,INCLUDE_DIRECTORIES>)
set_target_properties(ql_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

# Under AddressSanitizer + UndefinedBehaviorSanitizer the modules are compiled without the
# sanitizers: instrumenting them triples their compile time (juce_core alone: about 100 s of CPU
# instead of 34) and checks JUCE rather than us. The runtime still sees every allocation and
# the memory calls JUCE makes on the project's buffers. ThreadSanitizer needs every object
# instrumented, so that build keeps them.
if(QL_SANITIZE STREQUAL "address")
    get_target_property(ql_juce_options ql_juce COMPILE_OPTIONS)
    list(FILTER ql_juce_options EXCLUDE REGEX "^-f(no-)?sanitize")
    set_target_properties(ql_juce PROPERTIES COMPILE_OPTIONS "${ql_juce_options}")
endif()
# The fuzz build keeps AddressSanitizer in JUCE (its strings are where ill-formed text from
# outside used to write past a buffer) but not the fuzzer's coverage counters: JUCE's were most
# of a controller target's, and libFuzzer walks all of them after every input.
if(QL_FUZZ)
    get_target_property(ql_juce_options ql_juce COMPILE_OPTIONS)
    list(TRANSFORM ql_juce_options REPLACE "fuzzer-no-link," "")
    set_target_properties(ql_juce PROPERTIES COMPILE_OPTIONS "${ql_juce_options}")
endif()
# Nobody steps through JUCE in a sanitizer build: no debug information for it there. Under
# ThreadSanitizer it is also unoptimised, which costs a third less to compile (JUCE was the
# largest part of that build) and leaves every access instrumented; the concurrency tests spend
# little of their time in it.
if(NOT QL_SANITIZE STREQUAL "")
    target_compile_options(ql_juce PRIVATE -g0)
endif()
if(QL_SANITIZE STREQUAL "thread")
    target_compile_options(ql_juce PRIVATE -O0)
endif()

# QL_JUCE_FROM: a Release build folder of this project whose uninstrumented ql_juce this
# AddressSanitizer build links instead of compiling JUCE again (scripts/test passes its Release
# build). Its modules then compile nothing here; their headers, definitions and link libraries
# stay as above. The archive's modules are a superset of these (juce_dsp for the benchmarks).
set(QL_JUCE_FROM "" CACHE PATH "Release build folder whose JUCE an AddressSanitizer build links")
if(QL_JUCE_FROM)
    if(NOT QL_SANITIZE STREQUAL "address")
        message(FATAL_ERROR "QL_JUCE_FROM serves AddressSanitizer builds only (ThreadSanitizer needs JUCE instrumented)")
    endif()
    if(NOT EXISTS "${QL_JUCE_FROM}/libql_juce.a")
        message(FATAL_ERROR "QL_JUCE_FROM: ${QL_JUCE_FROM}/libql_juce.a does not exist (build that folder first)")
    endif()
    foreach(module IN LISTS QL_JUCE_MODULES)
        get_target_property(module_sources juce::${module} INTERFACE_SOURCES)
        if(module_sources)
            set_source_files_properties(${module_sources} PROPERTIES HEADER_FILE_ONLY ON)
        endif()
    endforeach()
    target_link_libraries(ql_juce INTERFACE "${QL_JUCE_FROM}/libql_juce.a")
endif()
