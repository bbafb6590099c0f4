// Writes MEBIBYTES MiB of package-manager output to FILE, for a stand-in manager to print.
// Usage: bench_flood_text FILE MEBIBYTES
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/package_output.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE MEBIBYTES\n", argv[0]);
        return 2;
    }
    const size_t bytes = std::strtoull(argv[2], nullptr, 10) << 20;
    // One mebibyte of output, repeated: the same mix of lines throughout.
    const std::string block = bench::package_manager_output(1 << 20);
    std::FILE* file = std::fopen(argv[1], "w");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    for (size_t written = 0; written < bytes; written += block.size())
        std::fwrite(block.data(), 1, block.size(), file);
    return std::fclose(file) == 0 ? 0 : 1;
}
