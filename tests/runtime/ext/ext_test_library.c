/* A shared library for the library extension's tests to open by path. */
int extTestAnswer(void) { return 42; }
