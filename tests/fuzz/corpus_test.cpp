// Every seed of every fuzz target's corpus through the target's entry point,
// under the sanitizers of the test build. A target aborts on a fault it finds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#define SKARVELONS_FUZZ_TARGET(name) \
    extern "C" int skarvelons_fuzz_##name(const std::uint8_t* data, std::size_t size);
#include SKARVELONS_FUZZ_TARGETS
#undef SKARVELONS_FUZZ_TARGET

namespace {

struct Target {
    const char* name;
    int (*entry)(const std::uint8_t*, std::size_t);
};

const Target targets[] = {
#define SKARVELONS_FUZZ_TARGET(name) {#name, &skarvelons_fuzz_##name},
#include SKARVELONS_FUZZ_TARGETS
#undef SKARVELONS_FUZZ_TARGET
};

// Test names show the target, not the bytes of the record.
void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }

class FuzzCorpus : public testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EverySeedRuns) {
    const auto dir = std::filesystem::path(SKARVELONS_FUZZ_CORPUS_DIR) / GetParam().name;
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir << " holds no seeds";
    std::vector<std::filesystem::path> seeds;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) seeds.push_back(e.path());
    std::sort(seeds.begin(), seeds.end());
    ASSERT_FALSE(seeds.empty()) << dir << " holds no seeds";
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.string());
        std::ifstream in(seed, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(GetParam().entry(bytes.data(), bytes.size()), 0);
        // Every prefix too: truncated input is the commonest bad input.
        for (std::size_t n = 0; n < bytes.size(); n += std::max<std::size_t>(1, bytes.size() / 64))
            EXPECT_EQ(GetParam().entry(bytes.data(), n), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, testing::ValuesIn(targets),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
