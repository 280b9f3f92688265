// Build step: appends the resource trailer to a linked program file: the count byte, then each
// resource's 16-bit little-endian size and its bytes.
//   append-trailer PROGRAM RESOURCE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2 || argc - 2 > 255) {
        std::fprintf(stderr, "usage: append-trailer PROGRAM RESOURCE... (at most 255)\n");
        return 2;
    }
    std::vector<char> trailer;
    trailer.push_back(static_cast<char>(argc - 2));
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "append-trailer: cannot read %s\n", argv[i]);
            return 1;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() > 0xFFFF) {
            std::fprintf(stderr, "append-trailer: %s is %zu bytes, more than a 16-bit size holds\n", argv[i], bytes.size());
            return 1;
        }
        trailer.push_back(static_cast<char>(bytes.size() & 0xFF));
        trailer.push_back(static_cast<char>(bytes.size() >> 8));
        trailer.insert(trailer.end(), bytes.begin(), bytes.end());
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::app);
    out.write(trailer.data(), static_cast<std::streamsize>(trailer.size()));
    if (!out) {
        std::fprintf(stderr, "append-trailer: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
