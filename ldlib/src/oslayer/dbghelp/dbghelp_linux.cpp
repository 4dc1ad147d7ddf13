#include "oslayer/dbghelp/dbghelp.h"

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

// The engine's writer: a header without engine includes, the one way a file is written.
#include "core/files/FileWriter.h"

namespace dbghelp {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;
constexpr unsigned kFilterSeconds = 10;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<int> g_inFilter{0};

// Room for the handler when the fault was a stack overflow.
alignas(16) char g_altStack[64 * 1024];

DWORD CodeOf(int signal) {
    switch (signal) {
        case SIGSEGV:
        case SIGBUS:
            return EXCEPTION_ACCESS_VIOLATION;
        case SIGILL:
            return EXCEPTION_ILLEGAL_INSTRUCTION;
        case SIGFPE:
            return EXCEPTION_INT_DIVIDE_BY_ZERO;
        default:
            return STATUS_FATAL_APP_EXIT;
    }
}

const char* NameOf(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

void* InstructionOf(void* context) {
    if (context == nullptr) return nullptr;
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return nullptr;
#endif
}

// ---- async-signal-safe output: write(2) and hand-made number formatting ----

// The report being written: one at a time (the fatal signals are masked in the handler). A
// static, so the handler allocates nothing; the writer's steps are async-signal-safe.
VR50::TFileReplacement g_dump;
std::atomic<bool> g_dumpWriteFailed{false};

void Put(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (fd == g_dump.Descriptor()) g_dumpWriteFailed = true;
            return;
        }
        text += n;
        length -= size_t(n);
    }
}

void Put(int fd, const char* text) {
    Put(fd, text, std::strlen(text));
}

void PutHex(int fd, std::uintptr_t value) {
    char buffer[2 + 2 * sizeof(value)];
    buffer[0] = '0';
    buffer[1] = 'x';
    for (size_t i = 0; i < 2 * sizeof(value); ++i) {
        const unsigned digit = unsigned(value >> (4 * (2 * sizeof(value) - 1 - i))) & 0xFu;
        buffer[2 + i] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
    }
    Put(fd, buffer, sizeof(buffer));
}

void PutDecimal(int fd, unsigned long value) {
    char buffer[24];
    size_t at = sizeof(buffer);
    do {
        buffer[--at] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 && at > 0);
    Put(fd, buffer + at, sizeof(buffer) - at);
}

void PutPointerLine(int fd, const char* label, const void* pointer) {
    Put(fd, label);
    PutHex(fd, reinterpret_cast<std::uintptr_t>(pointer));
    Put(fd, "\n");
}

int PutModule(dl_phdr_info* info, size_t, void* data) {
    const int fd = *static_cast<int*>(data);
    PutHex(fd, std::uintptr_t(info->dlpi_addr));
    Put(fd, " ");
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
        Put(fd, info->dlpi_name);
    } else {
        char exe[4096];
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe));
        if (n > 0) {
            Put(fd, exe, size_t(n));
        } else {
            Put(fd, "(program)");
        }
    }
    Put(fd, "\n");
    return 0;
}

void CopyFile(int fd, const char* path) {
    const int in = VR50::OpenFileToRead(path);
    if (in < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n <= 0) break;
        Put(fd, buffer, size_t(n));
    }
    ::close(in);
}

void RestoreDefault(int signal) {
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    long answer = EXCEPTION_CONTINUE_SEARCH;
    const LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    // One report per process: a fault inside the filter, or on another thread meanwhile, goes
    // straight to the default action.
    if (filter != nullptr && g_inFilter.exchange(1) == 0) {
        EXCEPTION_RECORD record;
        record.ExceptionCode = CodeOf(signal);
        record.Signal = signal;
        record.FaultAddress = info != nullptr ? info->si_addr : nullptr;
        record.ExceptionAddress = InstructionOf(context);
        EXCEPTION_POINTERS pointers;
        pointers.ExceptionRecord = &record;
        pointers.ContextRecord = context;
        // A filter stuck on a lock the crash left held (the allocator's, say) must not leave a
        // hung process behind: the alarm's default action ends it.
        ::alarm(kFilterSeconds);
        answer = filter(&pointers);
        ::alarm(0);
    }
    if (answer == EXCEPTION_EXECUTE_HANDLER) ::_exit(1);
    // The signal is blocked while this runs; raised again it is delivered on return, with the
    // default action (a fault instruction would also fault again).
    RestoreDefault(signal);
    ::raise(signal);
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(filter);
    if (filter == nullptr) {
        for (int signal : kFatalSignals) RestoreDefault(signal);
        return previous;
    }
    // The first backtrace loads the unwinder (it allocates); do it now, not in the handler.
    void* frames[1];
    (void)backtrace(frames, 1);

    stack_t stack;
    std::memset(&stack, 0, sizeof(stack));
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof(g_altStack);
    (void)::sigaltstack(&stack, nullptr);

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
    return previous;
}

HANDLE CreateDumpFile(const char* path) {
    if (path == nullptr || path[0] == '\0' || g_dump.IsOpen()) return INVALID_HANDLE_VALUE;
    // Through the engine's writer: beside the file the path's links name, renamed over it by
    // CloseDumpFile once flushed, so a second fault mid-report leaves no half report in place.
    g_dumpWriteFailed = false;
    if (!g_dump.Begin(path, 0600)) return INVALID_HANDLE_VALUE;
    // The report holds addresses of this process: never readable by others.
    if (::fchmod(g_dump.Descriptor(), 0600) != 0) {
        g_dump.Abandon();
        return INVALID_HANDLE_VALUE;
    }
    return g_dump.Descriptor();
}

BOOL CloseDumpFile(HANDLE file) {
    if (file < 0 || file != g_dump.Descriptor()) return FALSE;
    if (g_dumpWriteFailed) {
        g_dump.Abandon();
        return FALSE;
    }
    return g_dump.Commit() ? TRUE : FALSE;
}

DWORD GetCurrentProcessId() {
    return DWORD(::getpid());
}

DWORD GetCurrentThreadId() {
    return DWORD(::gettid());
}

BOOL MiniDumpWriteDump(int process, DWORD processId, HANDLE file, MINIDUMP_TYPE type,
                       const MINIDUMP_EXCEPTION_INFORMATION* exception, const void* userStream,
                       const void* callback) {
    (void)process;
    (void)type;
    if (file < 0 || processId != GetCurrentProcessId() || userStream != nullptr ||
        callback != nullptr) {
        return FALSE;
    }
    Put(file, "crash report\nprocess: ");
    PutDecimal(file, processId);
    Put(file, "\nthread: ");
    PutDecimal(file, exception != nullptr ? exception->ThreadId : GetCurrentThreadId());
    Put(file, "\n");

    const EXCEPTION_POINTERS* pointers =
        exception != nullptr ? exception->ExceptionPointers : nullptr;
    const EXCEPTION_RECORD* record = pointers != nullptr ? pointers->ExceptionRecord : nullptr;
    if (record != nullptr) {
        Put(file, "signal: ");
        PutDecimal(file, unsigned(record->Signal));
        Put(file, " ");
        Put(file, NameOf(record->Signal));
        Put(file, "\ncode: ");
        PutHex(file, record->ExceptionCode);
        Put(file, "\n");
        PutPointerLine(file, "address: ", record->FaultAddress);
        PutPointerLine(file, "instruction: ", record->ExceptionAddress);
    } else {
        Put(file, "signal: none\n");
    }

    Put(file, "backtrace:\n");
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, file);

    Put(file, "modules:\n");
    int fd = file;
    dl_iterate_phdr(PutModule, &fd);

    Put(file, "maps:\n");
    CopyFile(file, "/proc/self/maps");
    return TRUE;
}

}  // namespace dbghelp
