#include <cstdio>

int main() {
    std::fputs("skarvelons: nothing to run yet\n", stderr);
    return 1;
}
