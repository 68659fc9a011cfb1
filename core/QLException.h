#pragma once
// The exception thrown and caught by the loaders of files, chunks and patches.

#include "core/QLSmartPtr.h"
#include "core/QLString.h"
#include "core/QLTypes.h"

namespace quorlane {

/** An error code and a message. Thrown by value inside a loading operation and caught by
    reference at its top, which turns it into a returned code or an alert. Copies share the
    message. Loaders use code 9 (bad data) with messages that begin "Error:  ".
    Threads: a plain value. Construction allocates the message. */
class QLException
{
public:
    /** Stores the code and a new string with the message (a null message gives the empty text). */
    QLException(QLERROR code, const char* message);
    QLException(const QLException&) = default;
    QLException& operator=(const QLException&) = default;
    virtual ~QLException();

    QLERROR getCode() const { return code; }
    /** The message; never empty (the pointer), its text may be empty. */
    const QLSmartPtr<QLString>& getMessage() const { return message; }
    /** The message text, NUL-terminated ("" when empty). */
    const char* getMessageText() const;

private:
    QLERROR code;
    QLSmartPtr<QLString> message;
};

}   // namespace quorlane
