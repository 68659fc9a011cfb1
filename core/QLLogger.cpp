#include "core/QLLogger.h"

#include <atomic>
#include <cstdarg>

namespace {

// Read on every QL_LOG call from any thread; written by QL_LOG_TO_FILE.
std::atomic<bool> g_qlLoggingEnabled{false};
std::atomic<std::FILE*> g_qlLogFile{nullptr};

constexpr int kMessageBytes = 2048;   // longer messages are cut to 2047 bytes plus the NUL

}   // namespace

void QL_LOG(const char* category, const char* function, const char* format, ...)
{
    if (!g_qlLoggingEnabled.load(std::memory_order_acquire))
        return;
    std::FILE* out = g_qlLogFile.load(std::memory_order_acquire);
    if (out == nullptr)
        return;

    if (function != nullptr && function[0] != '\0')
        std::fprintf(out, "[%s] %s ", category != nullptr ? category : "", function);

    if (format != nullptr && format[0] != '\0')
    {
        char message[kMessageBytes];
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof(message), format, args);
        va_end(args);
        std::fprintf(out, "%s\n", message);
    }
    else
    {
        std::fputc('\n', out);
    }
    std::fflush(out);
}

std::FILE* QL_LOG_TO_FILE(const char* path)
{
    // A stream that failed to open leaves none, so output falls back to standard output
    // rather than to a file the user did not ask for.
    if (path != nullptr)
        g_qlLogFile.store(std::fopen(path, "w"), std::memory_order_release);
    return QL_LOG_TO_STREAM(nullptr);
}

std::FILE* QL_LOG_TO_STREAM(std::FILE* stream)
{
    if (stream != nullptr)
        g_qlLogFile.store(stream, std::memory_order_release);
    std::FILE* out = g_qlLogFile.load(std::memory_order_acquire);
    if (out == nullptr)
    {
        out = stdout;
        g_qlLogFile.store(out, std::memory_order_release);
    }
    g_qlLoggingEnabled.store(true, std::memory_order_release);
    return out;
}
