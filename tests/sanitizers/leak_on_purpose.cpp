// Leaks one block on purpose: the test build's sanitizer options must still
// report it (see the test that runs this in tests/CMakeLists.txt).
#include <cstdlib>
#include <cstring>

namespace {
void* volatile last;

[[gnu::noinline]] void leak() {
    void* block = std::malloc(4096);
    std::memset(block, 1, 4096);
    last = block;
    last = nullptr;
}
} // namespace

int main() {
    leak();
    return 0;
}
