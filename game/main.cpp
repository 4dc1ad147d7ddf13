// Bloom Rally's entry. The game's start-up is not wired yet: the program starts and ends.
int main() {
    return 0;
}
