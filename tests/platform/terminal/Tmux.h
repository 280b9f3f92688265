// An interactive shell in a detached tmux session of its own (its own server and socket), for running the
// real programs as a user would: keys in with send-keys, the screen out with capture-pane.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class TmuxSession {
public:
    // Starts bash at 80 x 25 in directory, with TERM and COLORTERM as given.
    TmuxSession(const std::filesystem::path& directory, const std::string& term, const std::string& colorterm);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // A command line typed into the shell, then Enter.
    void Type(const std::string& command_line);
    // Keys by tmux's names (Up, F1, C-c, M-2, Escape, ...), each its own argument.
    void Keys(const std::vector<std::string>& keys);
    // Text sent literally (UTF-8).
    void Literal(const std::string& text);
    void Resize(int columns, int rows);

    // The visible screen, one line per row; with_escapes adds the SGR colours.
    std::vector<std::string> Screen(bool with_escapes = false) const;
    // Screen and scrollback together.
    std::string History() const;
    std::string Row(int row) const;  // from 1
    // A tmux format of the pane, such as "#{cursor_flag}".
    std::string Format(const std::string& format) const;
    // Polls the screen until the predicate holds, or until a line holds text; false after timeout.
    bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& predicate,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool WaitForText(const std::string& text) const { return WaitFor(text); }
    // Until the screen, its colours included, has stayed the same for quiet: the program has done
    // drawing (a fade is over). False when it is still changing after timeout.
    bool WaitForStill(std::chrono::milliseconds quiet = std::chrono::milliseconds(200),
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The process id of the shell's foreground child, or 0.
    int ChildPid() const;

private:
    std::string Tmux(const std::string& arguments) const;
    std::string socket_;  // the server's socket file, removed with the session
};

// Kelvane's screen in a session: waits until row (from 1) holds text; false after ten seconds.
bool RowHas(const TmuxSession& tmux, int row, const std::string& text);
// The browser takes keys once its fade-in is over and it has emptied the buffer: waits for the labels'
// full light blue, then for the screen to stay still. False when they never come.
bool WaitForBrowserReady(const TmuxSession& tmux);

// Single quotes for sh.
std::string ShellQuote(const std::string& text);
// Output of a command run through sh.
std::string RunCommand(const std::string& command);
