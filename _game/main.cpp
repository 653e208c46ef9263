// Program entry. The game application takes over from here as its classes are written.
int main() { return 0; }
