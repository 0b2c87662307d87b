// The program each lower room is linked into on its own (src/CMakeLists.txt):
// it calls nothing, so only the room's own references have to resolve.
int main() { return 0; }
