// ncursesw keeps some of what resizeterm and newterm allocate for the life of the process; the
// leak checker of the sanitizer build is told so, and still checks everything of ours (which never
// uses tsearch, where ncursesw keeps its names).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libncursesw.so\nleak:libtinfo.so\nleak:tsearch\n";
}
