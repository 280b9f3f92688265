/*
 * Installs signal actions for a back-end and remembers what they replaced, so that Restore can
 * give them back. Take and TakeEndSignals both go through Replace, which fills the saved list that
 * Restore empties. EndBySignal only asks for the end.
 */
#include "platform/Signals.h"

#include "platform/Clock.h"

void SignalSetup::Replace(int signal_number, const struct sigaction& action)
{
    struct sigaction previous {};
    // A refused change returns before saving, so Restore leaves that signal alone.
    if (sigaction(signal_number, &action, &previous) != 0) return;
    // A signal replaced twice keeps the action from before the first.
    for (std::size_t i = 0; i < count_; ++i)
        if (saved_[i].signal_number == signal_number) return;
    if (count_ < MostSignals) saved_[count_++] = Saved{signal_number, previous};
}

void SignalSetup::Take(int signal_number, void (*handler)(int), bool keep_ignored)
{
    struct sigaction current {};
    // A null new action only asks for the present one, so an inherited ignore is seen before
    // anything changes.
    sigaction(signal_number, nullptr, &current);
    if (keep_ignored && current.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a file read is not cut short; the back-ends' waits wake anyway
    Replace(signal_number, action);
}

void SignalSetup::TakeEndSignals(void (*handler)(int))
{
    for (int signal_number : EndSignals) Take(signal_number, handler, true);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    Replace(SIGXFSZ, ignore);
}

void SignalSetup::Restore()
{
    while (count_ > 0) {
        --count_;
        sigaction(saved_[count_].signal_number, &saved_[count_].action, nullptr);
    }
}

// SIGTERM, 15, asks for exit code 143.
void EndBySignal(int signal_number) { RequestEnd(128 + signal_number); }
