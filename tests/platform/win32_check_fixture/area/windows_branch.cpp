// Fixture for the Windows build check: a file of another area whose Windows branch has a warning,
// which only a Windows compile sees and -Werror must reject.
int answer() {
#ifdef _WIN32
    int unused_answer = 0;
#endif
    return 42;
}
