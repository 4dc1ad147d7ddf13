// The engine's sample program: runs until the game exists and shows what the engine can do so far.
#include <cstdio>

int main() {
    std::puts("Vireo engine sample");
    return 0;
}
