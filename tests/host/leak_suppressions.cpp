// ncursesw keeps some of what resizeterm and newterm allocate for the life of the process; the
// leak checker of the sanitizer build is told so, and still checks everything of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libncursesw.so\nleak:libtinfo.so\n";
}
