// The stand-in layers sit below the engine and never include it. Their diagnostics go through
// this hook, which the platform points at the engine's log at start-up; unset, lines go to
// standard error.
#pragma once

namespace oslog {

using Sink = void (*)(const char* line);
// Null restores standard error.
void SetSink(Sink sink);

// One line "Warning: <text>".
void Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One line "ERROR: <function>: <text>".
void Error(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace oslog
