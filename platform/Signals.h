// The process's signals while a back-end runs: the one set-up both real back-ends use. Signals whose
// default action ends the process end it through the exit chain instead (terminal given back, module
// file removed, exit 128 + the signal), as the shell reports a program a signal ended. A signal that the
// user's shell told the program to ignore (nohup, trap '' HUP) stays ignored.
#pragma once

#include <csignal>
#include <cstddef>

// The signals whose default action ends the process and that a user or the system sends to end it, or
// that a failed write (SIGPIPE) or a used-up CPU limit (SIGXCPU) raises. SIGXFSZ is not among them: it is
// ignored, so a write past the file size limit fails with EFBIG and the program reports it as an error.
inline constexpr int EndSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                                     SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE};
inline constexpr std::size_t EndSignalCount = sizeof EndSignals / sizeof EndSignals[0];

// The actions a back-end replaced, to give back on Restore. Not for use from a signal handler.
class SignalSetup {
public:
    // Every end signal to `handler`, SIGXFSZ ignored. A signal inherited as ignored stays ignored.
    void TakeEndSignals(void (*handler)(int));
    // One more signal to `handler` (SA_RESTART). keep_ignored: an inherited ignore stays.
    void Take(int signal_number, void (*handler)(int), bool keep_ignored);
    // Every action taken here back as it was, in the reverse order.
    void Restore();

private:
    static constexpr std::size_t MostSignals = 32;
    struct Saved {
        int signal_number;
        struct sigaction action;
    };
    void Replace(int signal_number, const struct sigaction& action);

    Saved saved_[MostSignals] = {};
    std::size_t count_ = 0;
};

// The end signals' ordinary handler: the program's next wait ends it with 128 + the signal.
void EndBySignal(int signal_number);
