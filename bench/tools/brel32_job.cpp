// Runs one batch job through the library, as a host would: input names, output name
// and control statements from the command line; prints the count and the result code.
// Usage: brel32_job <input names> <output name> <control statements>
#include <cstdint>
#include <cstdio>

#include "brel32.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: brel32_job <inputs> <output> <control>\n");
        return 2;
    }
    std::int32_t count = 0, result = 0;
    const std::uint32_t code = S_1MAINS(argv[1], argv[2], argv[3], &count, &result);
    std::fprintf(stderr, "records=%d result=%u\n", count, code);
    return code == 0 ? 0 : 1;
}
