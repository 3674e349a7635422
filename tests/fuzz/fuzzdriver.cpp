// Driver for fuzz targets when the compiler has no libFuzzer (gcc): replays the seed files
// given on the command line, then feeds random and mutated inputs for a bounded number of
// rounds with a fixed seed, so a failure reproduces.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int*, char***) __attribute__((weak));

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    long rounds = 10000;
    std::vector<std::vector<uint8_t>> corpus;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        long n = std::strtol(argv[i], &end, 10);
        if (end && *end == '\0') {
            rounds = n;
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const auto& c : corpus)
        LLVMFuzzerTestOneInput(c.data(), c.size());

    std::mt19937 rng(12345);
    std::vector<uint8_t> buf;
    for (long r = 0; r < rounds; ++r) {
        if (!corpus.empty() && (r % 2) == 0) {
            buf = corpus[rng() % corpus.size()];
            const size_t flips = 1 + rng() % 8;
            for (size_t f = 0; f < flips && !buf.empty(); ++f)
                buf[rng() % buf.size()] = static_cast<uint8_t>(rng());
            if (rng() % 4 == 0 && !buf.empty())
                buf.resize(rng() % buf.size());
        } else {
            buf.resize(rng() % 512);
            for (auto& b : buf)
                b = static_cast<uint8_t>(rng());
        }
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    return 0;
}
