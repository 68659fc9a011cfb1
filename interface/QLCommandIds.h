#pragma once
// The command messages the interface and plug-in components post to one another
// (Component::postCommandMessage, delivered later to handleCommandMessage on the message
// thread). Each id has one meaning everywhere. Posting allocates and locks: never from the
// audio thread.

namespace quorlane {

/** The engine reported a patch change; the main component rebinds its knobs. */
inline constexpr int QL_CMD_PATCH_CHANGED = 16401;
/** Control values changed on the audio thread; the main component redraws their widgets. */
inline constexpr int QL_CMD_CONTROLS_CHANGED = 16406;
/** Lay the component out again (resized). */
inline constexpr int QL_CMD_RELAYOUT = 16407;
/** Repaint the component (and, for the librarian, its tables and editors). */
inline constexpr int QL_CMD_REPAINT = 16409;
/** A document window is closing: sent to each of its child components. */
inline constexpr int QL_CMD_WINDOW_CLOSING = 16418;
/** A document window has closed: sent to its owner. */
inline constexpr int QL_CMD_WINDOW_CLOSED = 16419;
/** Read the colours again (lookAndFeelChanged). */
inline constexpr int QL_CMD_LOOK_AND_FEEL_CHANGED = 16422;
/** Apply the custom application values of the settings. */
inline constexpr int QL_CMD_APP_CUSTOM_VALUES = 16423;
/** Refresh the metadata editor's widgets from its metadata. */
inline constexpr int QL_CMD_UPDATE_WIDGETS = 16424;
/** Show or hide the help buttons as the settings say (show_help_buttons). */
inline constexpr int QL_CMD_HELP_BUTTONS = 16427;
/** Fit the metadata editors to their viewports. */
inline constexpr int QL_CMD_FIT_METADATA = 16428;
/** The engine has been built. */
inline constexpr int QL_CMD_ENGINE_READY = 16430;
/** A document window was activated or deactivated: sent to its owner. */
inline constexpr int QL_CMD_WINDOW_ACTIVATION = 16450;

}   // namespace quorlane
