// What the end-to-end tests in a terminal share: a directory of the test's own for the session, the
// shell's record of the terminal's modes before and after the program, and keys to the browser, each
// once the screen shows that the one before it has been taken.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Tmux.h"
#include "tests/TempDir.h"

// A fresh directory under the temporary directory, named for the process and the test, removed with the
// object: directories a test closed are opened again first, and the shell of a session that has just
// ended may still be writing its last file, so the removal is tried again for a moment.
class SessionDirectory {
public:
    explicit SessionDirectory(const std::string& kind)
        : path(std::filesystem::temp_directory_path() / ("kelvane-" + kind + "-" + std::to_string(getpid()) + "-" +
                                                         testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        // A parameterised test's name holds a slash.
        std::string name = path.filename().string();
        for (char& c : name)
            if (c == '/') c = '-';
        path.replace_filename(name);
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~SessionDirectory()
    {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(path, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->is_directory(error) && !it->is_symlink(error))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, error);
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::filesystem::remove_all(path, error);
            if (!error) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    SessionDirectory(const SessionDirectory&) = delete;
    SessionDirectory& operator=(const SessionDirectory&) = delete;

    std::filesystem::path path;
};

// The terminal's modes as stty reports them (stty_options: "-g", or "-a" to read them in a failure),
// recorded by the shell before and after a command, in two files beside the session's directory, so
// that the program never sees them.
class TerminalModes {
public:
    explicit TerminalModes(const SessionDirectory& dir, std::string stty_options = "-g")
        : before_(dir.path.string() + ".modes-before"),
          after_(dir.path.string() + ".modes-after"),
          stty_(std::move(stty_options))
    {
    }
    ~TerminalModes()
    {
        std::error_code ignored;
        std::filesystem::remove(before_, ignored);
        std::filesystem::remove(after_, ignored);
    }
    TerminalModes(const TerminalModes&) = delete;
    TerminalModes& operator=(const TerminalModes&) = delete;

    // The command line that records the modes, runs command, echoes exit=$? and records them again. A
    // record from a command line typed before is removed.
    std::string Around(const std::string& command) const
    {
        std::error_code ignored;
        std::filesystem::remove(after_, ignored);
        return "stty " + stty_ + " > " + ShellQuote(before_.string()) + "; " + command + "; echo exit=$?; stty " +
               stty_ + " > " + ShellQuote(after_.string());
    }
    // Waits for the second record; then the two are the same.
    void ExpectAsBefore(const TmuxSession& tmux) const
    {
        EXPECT_TRUE(tmux.WaitFor([&](const auto&) { return !TempDir::Read(after_).empty(); }))
            << "no record of the modes after the program";
        EXPECT_EQ(TempDir::Read(before_), TempDir::Read(after_)) << "the terminal's modes";
    }

private:
    std::filesystem::path before_, after_;
    std::string stty_;
};

// Keys one at a time, each once the screen is still again after the one before: the browser drops
// keys typed while it draws.
inline void PressEach(TmuxSession& tmux, const std::vector<std::string>& keys)
{
    for (const std::string& key : keys) {
        tmux.Keys({key});
        EXPECT_TRUE(tmux.WaitForStill()) << "the screen kept changing after " << key;
    }
}

// downs times Down, then the entry under the cursor (row 2) is name and the screen still.
inline void MoveTo(TmuxSession& tmux, int downs, const std::string& name)
{
    PressEach(tmux, std::vector<std::string>(static_cast<std::size_t>(downs), "Down"));
    ASSERT_TRUE(tmux.WaitFor([&](const std::vector<std::string>& screen) {
        return screen.size() >= 2 && screen[1].rfind(name, 0) == 0;
    })) << tmux.Row(2);
    EXPECT_TRUE(tmux.WaitForStill());
}

// A key, then the status line it leads to, then Esc once the screen is still.
inline void PressAndLeave(TmuxSession& tmux, const std::string& key, const std::string& status)
{
    tmux.Keys({key});
    EXPECT_TRUE(RowHas(tmux, 24, "Status [" + status)) << tmux.Row(24);
    EXPECT_TRUE(tmux.WaitForStill());
    tmux.Keys({"Escape"});
}
