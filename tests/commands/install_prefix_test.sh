# make install PREFIX=DIR installs into DIR each time, whatever prefix the build was configured
# with before (make test has configured and built this one), with the program stripped; make
# uninstall PREFIX=DIR then leaves DIR as it was, whether it held other files or did not exist.
# The build is not remade (-o build): a relink would replace the program while the other tests
# run it.
source "$(dirname "$0")/lib.sh"

[ "$(basename "$BINARY")" = release ] || { echo "SKIP: not a build of the Makefile's"; exit 0; }
BUILD=$(dirname "$BINARY")
make_in() { make -s -C "$SOURCE" -o build "$1" BUILD="$BUILD" PREFIX="$2" >"$WORK/make.log" 2>&1; }
# Everything under DIR, with the mode of each.
tree() { [ ! -e "$1" ] || find "$1" -printf '%P %M\n' | sort; }

mkdir -p "$WORK/shared/bin" "$WORK/shared/share/doc"
echo "another program" >"$WORK/shared/bin/other"
for prefix in "$WORK/shared" "$WORK/new/deeper"; do
  before=$(tree "$prefix")
  for round in 1 2; do
    make_in install "$prefix" || fail "make install PREFIX=$prefix failed (round $round)"
  done
  [ -x "$prefix/bin/pagedial" ] || fail "no $prefix/bin/pagedial"
  [ -f "$prefix/share/man/man1/pagedial.1" ] || fail "no manual page under $prefix"
  "$prefix/bin/pagedial" --version | grep -q "^pagedial " || fail "the installed program"
  readelf -S "$prefix/bin/pagedial" | grep -qE '\.debug_|\.symtab' &&
    fail "the installed program keeps its debug information or symbols"
  make_in uninstall "$prefix" || fail "make uninstall PREFIX=$prefix failed"
  [ "$(tree "$prefix")" = "$before" ] ||
    fail "make uninstall left $prefix other than it was: $(diff <(echo "$before") <(tree "$prefix"))"
done
make_in uninstall "$WORK/shared" && fail "a second uninstall found something to remove"
pass
