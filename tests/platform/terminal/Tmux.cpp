#include "Tmux.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

std::string ShellQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

namespace {
std::atomic<int> sessions{0};
}

TmuxSession::TmuxSession(const std::filesystem::path& directory, const std::string& term, const std::string& colorterm)
    : socket_((std::filesystem::temp_directory_path() /
               ("kelvane-terminal-e2e-" + std::to_string(getpid()) + "-" + std::to_string(sessions++) + ".sock"))
                  .string())
{
    std::string shell = "env -i HOME=" + ShellQuote(directory.string()) + " PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=" +
                        ShellQuote(term);
    if (!colorterm.empty()) shell += " COLORTERM=" + ShellQuote(colorterm);
    // No history file: the shell would write it into HOME, the test's directory, as the server ends it,
    // while the test may already be removing that directory.
    shell += " HISTFILE=/dev/null PS1='$ ' bash --norc --noprofile -i";
    Tmux("new-session -d -x 80 -y 25 -s t -c " + ShellQuote(directory.string()) + " " + ShellQuote(shell));
    WaitFor([](const std::vector<std::string>& screen) { return !screen.empty() && screen[0].rfind("$", 0) == 0; });
}

TmuxSession::~TmuxSession()
{
    Tmux("kill-server");
    std::error_code ignored;
    std::filesystem::remove(socket_, ignored);
}

std::string TmuxSession::Tmux(const std::string& arguments) const
{
    return RunCommand("tmux -u -f /dev/null -S " + ShellQuote(socket_) + " " + arguments + " 2>/dev/null");
}

void TmuxSession::Type(const std::string& command_line) { Tmux("send-keys -t t " + ShellQuote(command_line) + " Enter"); }

void TmuxSession::Keys(const std::vector<std::string>& keys)
{
    std::string arguments = "send-keys -t t";
    for (const std::string& key : keys) arguments += " " + key;
    Tmux(arguments);
}

void TmuxSession::Literal(const std::string& text) { Tmux("send-keys -t t -l " + ShellQuote(text)); }

void TmuxSession::Resize(int columns, int rows)
{
    Tmux("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::vector<std::string> TmuxSession::Screen(bool with_escapes) const
{
    std::istringstream text(Tmux(with_escapes ? "capture-pane -p -e -t t" : "capture-pane -p -t t"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

std::string TmuxSession::History() const { return Tmux("capture-pane -p -S -200 -t t"); }

std::string TmuxSession::Row(int row) const
{
    const std::vector<std::string> screen = Screen();
    return row >= 1 && row <= static_cast<int>(screen.size()) ? screen[static_cast<std::size_t>(row - 1)] : "";
}

std::string TmuxSession::Format(const std::string& format) const
{
    std::string out = Tmux("display-message -p -t t " + ShellQuote(format));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

bool TmuxSession::WaitFor(const std::function<bool(const std::vector<std::string>&)>& predicate,
                          std::chrono::milliseconds timeout) const
{
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < give_up) {
        if (predicate(Screen())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool TmuxSession::WaitFor(const std::string& text, std::chrono::milliseconds timeout) const
{
    return WaitFor(
        [&](const std::vector<std::string>& screen) {
            for (const std::string& line : screen)
                if (line.find(text) != std::string::npos) return true;
            return false;
        },
        timeout);
}

bool TmuxSession::WaitForStill(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const
{
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> last = Screen(true);
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<std::string> now = Screen(true);
        if (now != last) {
            last = std::move(now);
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= quiet) {
            return true;
        }
    }
    return false;
}

int TmuxSession::ChildPid() const
{
    const std::string shell = Format("#{pane_pid}");
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    int pid = 0;
    children >> pid;
    return pid;
}

bool RowHas(const TmuxSession& tmux, int row, const std::string& text)
{
    return tmux.WaitFor([&](const std::vector<std::string>& screen) {
        return static_cast<int>(screen.size()) >= row && screen[row - 1].find(text) != std::string::npos;
    });
}

bool WaitForBrowserReady(const TmuxSession& tmux)
{
    const bool lit = tmux.WaitFor([&](const auto&) {
        const std::vector<std::string> coloured = tmux.Screen(true);
        return coloured.size() >= 24 && coloured[23].find("38;2;85;85;255") != std::string::npos;
    });
    return lit && tmux.WaitForStill();
}
