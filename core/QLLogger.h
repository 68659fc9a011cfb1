#pragma once
// The diagnostic log. Off until switched on; once on, every QL_LOG call writes one line to
// the log stream and flushes it, so a crash loses nothing that was logged before it.
// Line format: "[" category "] " function " " message "\n"; the bracketed category and the
// function are left out when the function text is null or empty.

#include <cstdio>

/** Writes one log line when logging is on, else returns at once (one test of a flag).
    category: "ERROR", "MIDI", "MIDI_UI", "LOAD", "CONTROL" or "RNDR_API". function: the
    reporting function's name; null or empty leaves out the category too. format: printf
    conventions; the message is cut to 2047 bytes; null or empty writes an empty line.
    Takes no lock: lines from different threads may interleave.
    Any thread but the audio thread (it writes to a file). Never allocates. */
void QL_LOG(const char* category, const char* function, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/** Switches logging on for the rest of the process and answers the log stream. A non-null
    path opens that file with mode "w" (created or truncated) as the new stream; a null path
    keeps the current one; when there is no stream (the file could not be opened) standard
    output is used. Streams opened before stay open: another thread may still be writing
    to them. Any thread. Allocates (the stream). */
std::FILE* QL_LOG_TO_FILE(const char* path);

/** Switches logging on for the rest of the process with stream (already open, handed over for
    good) as the log stream; a null stream keeps the current one, or standard output when there
    is none. For callers that open the file themselves (such as without following a symbolic
    link). Any thread. Never allocates. */
std::FILE* QL_LOG_TO_STREAM(std::FILE* stream);
