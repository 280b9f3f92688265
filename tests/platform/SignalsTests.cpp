#include <gtest/gtest.h>

#include <csignal>

#include "platform/Clock.h"
#include "platform/Signals.h"
#include "platform/headless/Headless.h"

namespace {

void (*HandlerOf(int signal_number))(int)
{
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    return current.sa_handler;
}

void Noted(int) {}

// Every signal whose default action ends a process, but SIGXFSZ (a write past the file-size limit fails
// instead) and the ones no program can catch: the end-to-end tests send one of them to the real program,
// so this list is where a missing one shows.
const int EndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE};

TEST(Signals, EndSignalsTakenInheritedIgnoresKeptFileSizeIgnoredAndAllGivenBack)
{
    // As a shell started under nohup, with one more signal of its own, leaves them.
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGUSR1, Noted);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ}) signal(s, SIG_DFL);

    SignalSetup setup;
    setup.TakeEndSignals(EndBySignal);
    for (int s : EndingSignals) {
        SCOPED_TRACE(s);
        if (s == SIGHUP || s == SIGPIPE)
            EXPECT_EQ(HandlerOf(s), SIG_IGN);
        else
            EXPECT_EQ(HandlerOf(s), EndBySignal);
    }
    EXPECT_EQ(HandlerOf(SIGXFSZ), SIG_IGN);

    setup.Take(SIGWINCH, Noted, false);
    setup.Take(SIGHUP, Noted, true);  // still ignored
    EXPECT_EQ(HandlerOf(SIGWINCH), Noted);
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);

    setup.Restore();
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(HandlerOf(SIGPIPE), SIG_IGN);
    EXPECT_EQ(HandlerOf(SIGUSR1), Noted);
    for (int s : {SIGINT, SIGTERM, SIGUSR2, SIGXCPU, SIGXFSZ, SIGWINCH}) EXPECT_EQ(HandlerOf(s), SIG_DFL) << s;
    for (int s : {SIGHUP, SIGPIPE, SIGUSR1}) signal(s, SIG_DFL);
}

TEST(Signals, EachEndSignalEndsTheProgramAtItsNextWaitWith128PlusTheSignal)
{
    headless::Install();
    for (int s : EndingSignals) {
        SCOPED_TRACE(s);
        void (*const inherited)(int) = signal(s, SIG_DFL);  // taken whatever the test was started with
        SignalSetup setup;
        setup.TakeEndSignals(EndBySignal);
        raise(s);
        int code = -1;
        try {
            DelayMs(1);
        } catch (const headless::ProgramEnded& ended) {
            code = ended.exit_code;
        }
        setup.Restore();
        signal(s, inherited);
        EXPECT_EQ(code, 128 + s);
    }
}

}  // namespace
