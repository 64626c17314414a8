// Placeholder entry until the server core lands.
int main() { return 0; }
