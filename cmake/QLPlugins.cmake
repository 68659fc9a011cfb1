# The plug-in bundles: two editions of one code base, each built by JUCE's wrappers as VST3,
# LV2 and a Standalone program.
#
#   edition     bundle and program   plug-in name   kind                        plug-in code
#   Lumivane    Lumivane             Lumivane64     effect, 1 to 4 inputs       lve6
#   iLumivane   iLumivane            iLumivane64    instrument, no audio input  lvi6
#
# Both: manufacturer "quorlane", code Qlrn, version 1.0.0, MIDI in, no MIDI out. Every code is
# fixed here: JUCE draws random ones otherwise, and the VST3 class id and LV2 URI derive from
# them, so saved sessions would no longer find the plug-in. The LV2 URIs lie under a reserved
# host name of our own (.invalid) and must never change either.
#
# Each bundle carries the demo bank, written at build time by ql_bank_writer (the plug-in's
# first run imports the banks it finds in its bundle), and the user guide its help opens.
#
# Sanitizer builds skip the bundles (no host loads an instrumented plug-in); the processor's
# own tests do not need them.

if(QL_SANITIZE STREQUAL "" AND NOT QL_FUZZ)
    set(ql_plugins_default ON)
else()
    set(ql_plugins_default OFF)
endif()
option(QL_BUILD_PLUGINS "Build the plug-in bundles (VST3, LV2, Standalone)" ${ql_plugins_default})
if(NOT QL_BUILD_PLUGINS)
    return()
endif()

# Where `cmake --install` puts them; relative paths lie under CMAKE_INSTALL_PREFIX (/usr/local
# by default, where hosts look too). scripts/start installs into the user's own folders.
set(QL_VST3_INSTALL_DIR "lib/vst3" CACHE PATH "Folder the VST3 bundles are installed into")
set(QL_LV2_INSTALL_DIR "lib/lv2" CACHE PATH "Folder the LV2 bundles are installed into")
set(QL_STANDALONE_INSTALL_DIR "lib/lumivane" CACHE PATH
    "Folder the Standalone programs are installed into, with the demo bank beside them")

set(QL_LV2_URI_BASE "https://lumivane.quorlane.invalid/plugins")
set(QL_DEMO_BANK_NAME "Lumivane_Demo.ql_bnbank")

# The demo bank. The writer runs with its own HOME and XDG_CONFIG_HOME, so the build never
# touches the builder's settings.
set(ql_demo_folder ${CMAKE_BINARY_DIR}/demo)
set(QL_DEMO_BANK ${ql_demo_folder}/${QL_DEMO_BANK_NAME})
add_custom_command(OUTPUT ${QL_DEMO_BANK}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${QL_DEMO_BANK}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ql_demo_folder}/home/.config
    COMMAND ${CMAKE_COMMAND} -E env HOME=${ql_demo_folder}/home XDG_CONFIG_HOME=${ql_demo_folder}/home/.config
            $<TARGET_FILE:ql_bank_writer> ${QL_DEMO_BANK} "Lumivane Demo"
    DEPENDS ql_bank_writer
    COMMENT "Writing the demo bank"
    VERBATIM)
add_custom_target(ql_demo_bank DEPENDS ${QL_DEMO_BANK})

# The user guide (HTML pages, the help the window opens) goes into every bundle and beside the
# Standalone programs; the plug-in finds it next to itself. A changed page relinks the bundles,
# so their copies follow it.
set(QL_USER_GUIDE ${PROJECT_SOURCE_DIR}/resources/help)
set(QL_USER_GUIDE_PAGES ${QL_USER_GUIDE}/index.html ${QL_USER_GUIDE}/librarian.html ${QL_USER_GUIDE}/style.css)

# The LV2 build step runs juce_lv2_helper, which loads the new plug-in and constructs the
# processor to describe it. The constructor builds the window and the settings store: our own
# juce_lv2_helper (JUCE uses a target of that name when one exists) runs JUCE's program with a
# scratch HOME and XDG_CONFIG_HOME and no display.
set(ql_lv2_dump_source ${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2TurtleDumpProgram.cpp)
add_executable(juce_lv2_helper ${PROJECT_SOURCE_DIR}/tools/QLLv2HelperMain.cpp ${ql_lv2_dump_source})
set_source_files_properties(${ql_lv2_dump_source} PROPERTIES COMPILE_DEFINITIONS main=ql_lv2_dump_main)
target_link_libraries(juce_lv2_helper PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)

# ql_add_plugin_edition(<target> <plug-in name> <is synth> <plug-in code> <VST3 categories>)
function(ql_add_plugin_edition target pluginName isSynth pluginCode)
    set(uri "${QL_LV2_URI_BASE}/${target}")
    juce_add_plugin(${target}
        PRODUCT_NAME ${target}
        PLUGIN_NAME ${pluginName}
        DESCRIPTION "Plays patches of a modular synthesizer"
        VERSION 1.0.0
        COMPANY_NAME quorlane
        COMPANY_WEBSITE "https://quorlane.invalid"
        BUNDLE_ID invalid.quorlane.${target}
        PLUGIN_MANUFACTURER_CODE Qlrn
        PLUGIN_CODE ${pluginCode}
        IS_SYNTH ${isSynth}
        NEEDS_MIDI_INPUT TRUE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS TRUE
        VST3_CATEGORIES ${ARGN}
        LV2URI ${uri}
        FORMATS VST3 LV2 Standalone)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/plugin/LumivanePluginEntry.cpp)
    # Debian's JUCE takes the LV2 URI from this definition (else from the plug-in's name).
    # VST3 has no MIDI controller events: hosts map controllers to parameters the plug-in names
    # (IMidiMapping) and send parameter changes. The VST3 wrapper's emulation offers one such
    # parameter per channel and controller (2048) and turns their changes back into controller
    # messages, so CC-to-knob maps and MIDI learn work as in LV2. It marks them not automatable
    # (no kCanAutomate flag), so hosts list only the plug-in's 16 (and the bypass) as automation
    # targets; their ids lie apart from the plug-in's own, which keep theirs.
    target_compile_definitions(${target} PUBLIC
        JucePlugin_LV2URI="${uri}"
        JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=1)
    target_link_libraries(${target} PRIVATE ql_plugin ql_warnings)

    add_dependencies(${target} ql_demo_bank)
    foreach(kind VST3 LV2 Standalone)
        add_dependencies(${target}_${kind} ql_demo_bank)
        # The bank is copied in after each link: a new bank alone links the bundle again, so no
        # bundle keeps an older bank.
        set_property(TARGET ${target}_${kind} APPEND PROPERTY LINK_DEPENDS ${QL_DEMO_BANK})
    endforeach()
    add_custom_command(TARGET ${target}_VST3 POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${target}_VST3>/../Resources"
        COMMAND ${CMAKE_COMMAND} -E copy ${QL_DEMO_BANK} "$<TARGET_FILE_DIR:${target}_VST3>/../Resources/"
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${QL_USER_GUIDE} "$<TARGET_FILE_DIR:${target}_VST3>/../Resources/help"
        VERBATIM)
    add_custom_command(TARGET ${target}_LV2 POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy ${QL_DEMO_BANK} "$<TARGET_FILE_DIR:${target}_LV2>/"
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${QL_USER_GUIDE} "$<TARGET_FILE_DIR:${target}_LV2>/help"
        VERBATIM)
    add_custom_command(TARGET ${target}_Standalone POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy ${QL_DEMO_BANK} "$<TARGET_FILE_DIR:${target}_Standalone>/"
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${QL_USER_GUIDE} "$<TARGET_FILE_DIR:${target}_Standalone>/help"
        VERBATIM)
    foreach(kind VST3 LV2 Standalone)
        set_property(TARGET ${target}_${kind} APPEND PROPERTY LINK_DEPENDS ${QL_USER_GUIDE_PAGES})
    endforeach()

    install(DIRECTORY "$<TARGET_FILE_DIR:${target}_VST3>/../../"
            DESTINATION "${QL_VST3_INSTALL_DIR}/${target}.vst3" USE_SOURCE_PERMISSIONS)
    install(DIRECTORY "$<TARGET_FILE_DIR:${target}_LV2>/"
            DESTINATION "${QL_LV2_INSTALL_DIR}/${target}.lv2" USE_SOURCE_PERMISSIONS)
    install(PROGRAMS "$<TARGET_FILE:${target}_Standalone>" DESTINATION "${QL_STANDALONE_INSTALL_DIR}")
endfunction()

ql_add_plugin_edition(Lumivane Lumivane64 FALSE lve6 Fx)
ql_add_plugin_edition(iLumivane iLumivane64 TRUE lvi6 Instrument Synth)
install(FILES ${QL_DEMO_BANK} DESTINATION "${QL_STANDALONE_INSTALL_DIR}")
install(FILES ${QL_USER_GUIDE_PAGES} DESTINATION "${QL_STANDALONE_INSTALL_DIR}/help")
