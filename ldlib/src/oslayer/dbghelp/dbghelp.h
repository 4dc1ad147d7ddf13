// Crash handling shaped like SetUnhandledExceptionFilter / MiniDumpWriteDump, over POSIX signals.
//
// An "unhandled exception" is a fatal signal: SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT. The
// installed filter runs inside the signal handler (on an alternate stack, so a stack overflow is
// caught too) on whichever thread faulted; a second fault while the filter runs is not reported
// again. A filter that has not returned after 10 seconds ends the process (SIGALRM). When the
// filter answers EXCEPTION_CONTINUE_SEARCH the default action follows: the signal
// is raised again and the process ends as it would have without a filter.
//
// The "minidump" is a text crash report: signal, fault address, faulting instruction, thread,
// backtrace, the loaded modules (dl_iterate_phdr) and /proc/self/maps. Dump files are created
// with mode 0600, never follow a symbolic link, and replace an existing file.
//
// Everything the filter path calls is async-signal-safe except backtrace's first use (it loads
// the unwinder), which SetUnhandledExceptionFilter does at install time, and the module walk.
#pragma once

#include <cstdint>

namespace dbghelp {

using DWORD = std::uint32_t;
using BOOL = int;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Exception codes of the signals (the values the platform gives those faults).
constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;     // SIGSEGV, SIGBUS
constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;  // SIGILL
constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;   // SIGFPE
constexpr DWORD STATUS_FATAL_APP_EXIT = 0x40000015u;          // SIGABRT

struct EXCEPTION_RECORD {
    DWORD ExceptionCode = 0;
    void* ExceptionAddress = nullptr;  // the faulting instruction, when known
    int Signal = 0;
    void* FaultAddress = nullptr;  // the address the fault was about (si_addr)
};

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord = nullptr;
    void* ContextRecord = nullptr;  // the signal's ucontext_t
};

constexpr long EXCEPTION_CONTINUE_SEARCH = 0;
constexpr long EXCEPTION_EXECUTE_HANDLER = 1;

using LPTOP_LEVEL_EXCEPTION_FILTER = long (*)(EXCEPTION_POINTERS* pointers);

// Installs the filter for the fatal signals and answers the previous one (null the first time).
// A null filter restores the default actions.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// ---- dump files ----

using HANDLE = int;  // a file descriptor
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// Starts the report: written beside the file the path names (its links followed) and renamed
// over it by CloseDumpFile, mode 0600; INVALID_HANDLE_VALUE when it cannot be started (the
// target is no regular file or cannot be read, or a report is already open). Signal-safe.
HANDLE CreateDumpFile(const char* path);
BOOL CloseDumpFile(HANDLE file);

enum MINIDUMP_TYPE { MiniDumpNormal = 0 };

struct MINIDUMP_EXCEPTION_INFORMATION {
    DWORD ThreadId = 0;
    EXCEPTION_POINTERS* ExceptionPointers = nullptr;
    BOOL ClientPointers = FALSE;
};

DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

// Writes the crash report of the current process to the file. Only the current process can be
// dumped (process is ignored; processId must be this process's). exception may be null: the
// report then has no signal section. userStream and callback must be null.
BOOL MiniDumpWriteDump(int process, DWORD processId, HANDLE file, MINIDUMP_TYPE type,
                       const MINIDUMP_EXCEPTION_INFORMATION* exception, const void* userStream,
                       const void* callback);

}  // namespace dbghelp
