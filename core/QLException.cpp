/*
 * Stores an error code with a shared message string and reads its text back, never answering a
 * null pointer.
 */
#include "core/QLException.h"

namespace quorlane {

QLException::QLException(QLERROR errorCode, const char* text)
    : code(errorCode), message(new QLString(text != nullptr ? text : ""))
{
}

QLException::~QLException() = default;

const char* QLException::getMessageText() const
{
    const char* text = message->getStorage();
    return text != nullptr ? text : "";
}

}   // namespace quorlane
