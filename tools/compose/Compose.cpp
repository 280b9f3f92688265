// compose SONG OUTPUT: builds the tracker module of a song source. Writes nothing when the source has a
// fault; the message names the line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/compose/ModWriter.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: compose SONG OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> module;
    try {
        module = compose::ComposeModule(compose::ParseSong(text.str()));
    } catch (const compose::SongError& e) {
        std::cerr << argv[1] << ":";
        if (e.line) std::cerr << e.line << ":";
        std::cerr << " " << e.what() << "\n";
        return 1;
    }
    // Written beside the target and renamed, so that a failed run never leaves half a module behind.
    std::string temporary = std::string(argv[2]) + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
        if (!out.flush()) {
            std::cerr << temporary << ": cannot write\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << argv[2] << ": cannot write\n";
        return 1;
    }
    return 0;
}
