/*
 * Formats printf-style diagnostics into single prefixed lines and passes them to the installed
 * sink, or to standard error while none is set.
 */
#include "oslayer/oslog/oslog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace oslog {
namespace {

std::atomic<Sink> gSink{nullptr};

std::string FormatV(const char* format, va_list args) {
    va_list copy;
    // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the second pass.
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0) return std::string();
    // The extra byte takes the terminator and is cut off below.
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(size));
    return text;
}

void Emit(const std::string& line) {
    // Loaded once, so a concurrent SetSink cannot make it null between test and call.
    if (Sink sink = gSink.load()) {
        sink(line.c_str());
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace

void SetSink(Sink sink) {
    gSink.store(sink);
}

void Warning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    Emit("Warning: " + text);
}

void Error(const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    Emit(std::string("ERROR: ") + (function ? function : "?") + ": " + text);
}

}  // namespace oslog
