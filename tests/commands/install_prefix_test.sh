# make install PREFIX=DIR installs into DIR each time, whatever prefix the build was configured
# with before (make test has configured and built this one). The build is not remade (-o build):
# a relink would replace the program while the other tests run it.
source "$(dirname "$0")/lib.sh"

[ "$(basename "$BINARY")" = release ] || { echo "SKIP: not a build of the Makefile's"; exit 0; }
BUILD=$(dirname "$BINARY")
for prefix in first second; do
  make -s -C "$SOURCE" -o build install BUILD="$BUILD" PREFIX="$WORK/$prefix" \
    >"$WORK/make.log" 2>&1 || fail "make install PREFIX=$WORK/$prefix failed"
  [ -x "$WORK/$prefix/bin/pagedial" ] || fail "no $WORK/$prefix/bin/pagedial"
  [ -f "$WORK/$prefix/share/man/man1/pagedial.1" ] || fail "no manual page under $prefix"
  "$WORK/$prefix/bin/pagedial" --version | grep -q "^pagedial " || fail "the installed program"
done
pass
