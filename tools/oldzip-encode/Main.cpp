// oldzip-encode: writes ZIP archives whose members are shrunk or imploded, for test fixtures.
//   oldzip-encode OUT.zip METHOD:FILE...   one member per FILE, named as the file's last component
//   oldzip-encode --raw METHOD FILE        the bare packed stream on standard output
// METHOD is shrink, implode4k2, implode4k3, implode8k2 or implode8k3 (window, then tree count).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "tools/oldzip-encode/OldZipEncode.h"

namespace {

struct Method {
    std::uint16_t method;
    std::uint16_t flags;
};

std::optional<Method> MethodNamed(const std::string& name)
{
    if (name == "shrink") return Method{1, 0};
    if (name == "implode4k2") return Method{6, 0};
    if (name == "implode4k3") return Method{6, 4};
    if (name == "implode8k2") return Method{6, 2};
    if (name == "implode8k3") return Method{6, 6};
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int Usage()
{
    std::cerr << "usage: oldzip-encode OUT.zip METHOD:FILE...\n"
                 "       oldzip-encode --raw METHOD FILE\n"
                 "METHOD: shrink, implode4k2, implode4k3, implode8k2, implode8k3\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--raw") {
        const auto method = MethodNamed(argv[2]);
        const auto data = ReadAll(argv[3]);
        if (!method || !data) return Usage();
        ShrinkStats stats;
        const auto packed = method->method == 1 ? Shrink(*data, &stats) : Implode(*data, method->flags);
        std::fwrite(packed.data(), 1, packed.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc < 3) return Usage();
    std::vector<ZipMember> members;
    for (int arg = 2; arg < argc; ++arg) {
        const std::string member_argument = argv[arg];
        const auto colon = member_argument.find(':');
        const auto method = colon == std::string::npos ? std::nullopt : MethodNamed(member_argument.substr(0, colon));
        const auto data = method ? ReadAll(member_argument.substr(colon + 1)) : std::nullopt;
        if (!data) {
            std::cerr << "oldzip-encode: cannot use " << member_argument << "\n";
            return Usage();
        }
        ZipMember member{std::filesystem::path(member_argument.substr(colon + 1)).filename().string(), method->method,
                         method->flags, *data};
        if (member.method == 1) {
            ShrinkStats stats;
            Shrink(member.data, &stats);
            std::cerr << member.name << ": shrunk, " << stats.widenings << " widenings, " << stats.partial_clears
                      << " partial clears\n";
        }
        members.push_back(std::move(member));
    }
    const auto zip = WriteZip(members);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    return out.good() ? 0 : 1;
}
