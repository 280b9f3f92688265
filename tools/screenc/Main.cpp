// screenc: compiles the screen sources of screen/art into C++ at build time, checks them, and converts
// between a source and the BinaryText form (160 bytes a row) that ANSI editors open.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tools/screenc/ScreenSource.h"

namespace {

using namespace screensource;

int Usage()
{
    std::fputs(
        "usage: screenc compile OUT.cpp NAME ROWS SOURCE.scr [NAME ROWS SOURCE.scr]...\n"
        "       screenc check SOURCE.scr...\n"
        "       screenc export-bin SOURCE.scr OUT.bin\n"
        "       screenc import-bin IN.bin OUT.scr [--name NAME] [--like OLD.scr]\n"
        "  import-bin keeps the header comments and the legend of OLD.scr (default: OUT.scr when it exists),\n"
        "  so that a picture edited in an ANSI editor comes back as a small diff.\n",
        stderr);
    return 2;
}

Picture Load(const std::string& path) { return ParseSource(ReadFile(path), path); }

int Compile(const std::vector<std::string>& args)
{
    if (args.size() < 4 || (args.size() - 1) % 3 != 0) return Usage();
    std::vector<Picture> pictures;
    std::set<std::string> names;
    for (std::size_t i = 1; i < args.size(); i += 3) {
        const std::string& name = args[i];
        const int rows = std::stoi(args[i + 1]);
        const std::string& path = args[i + 2];
        Picture picture = Load(path);
        if (picture.name != name)
            throw SourceError(path + ": the source is screen " + picture.name + "; the build expects " + name);
        if (picture.rows != rows)
            throw SourceError(path + ": " + name + " has " + std::to_string(picture.rows) + " rows; the build expects " +
                              std::to_string(rows));
        if (!names.insert(name).second) throw SourceError(path + ": " + name + " is given twice");
        pictures.push_back(std::move(picture));
    }
    WriteFile(args[0], GenerateImagesCpp(pictures));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (command == "compile") return Compile(args);
        if (command == "check") {
            if (args.empty()) return Usage();
            for (const std::string& path : args) Load(path);
            return 0;
        }
        if (command == "export-bin") {
            if (args.size() != 2) return Usage();
            const std::vector<uint8_t> data = ToBinaryText(Load(args[0]));
            WriteFile(args[1], std::string(data.begin(), data.end()));
            return 0;
        }
        if (command == "import-bin") {
            if (args.size() < 2) return Usage();
            std::string name, like;
            for (std::size_t i = 2; i < args.size(); ++i) {
                if (args[i] == "--name" && i + 1 < args.size())
                    name = args[++i];
                else if (args[i] == "--like" && i + 1 < args.size())
                    like = args[++i];
                else
                    return Usage();
            }
            if (like.empty() && std::filesystem::exists(args[1])) like = args[1];
            Picture old;
            if (!like.empty()) old = Load(like);
            if (name.empty()) name = old.name.empty() ? "Screen" : old.name;
            const std::string data = ReadFile(args[0]);
            Picture picture = FromBinaryText(std::vector<uint8_t>(data.begin(), data.end()), name, args[0]);
            picture.legend = old.legend;
            picture.preface = old.preface;
            WriteFile(args[1], WriteSource(std::move(picture)));
            return 0;
        }
        return Usage();
    } catch (const SourceError& e) {
        std::fprintf(stderr, "screenc: error: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenc: error: %s\n", e.what());
        return 1;
    }
}
