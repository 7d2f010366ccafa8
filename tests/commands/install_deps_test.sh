# The package step without root and without sudo: a message naming the packages and the line for
# an administrator, and a failure, instead of an error from a missing sudo.
source "$(dirname "$0")/lib.sh"

mkdir "$WORK/bin"
for tool in bash grep id env; do ln -s "$(command -v "$tool")" "$WORK/bin/$tool"; done
cat >"$WORK/bin/dpkg-query" <<'STUB'
#!/bin/sh
echo "unknown ok not-installed"
STUB
# A copy the unprivileged user can read, wherever the checkout is and whatever its folder's mode.
cp "$SOURCE/tools/install-deps" "$WORK/install-deps"
chmod 755 "$WORK/bin" "$WORK/bin/dpkg-query" "$WORK/install-deps"
status=0
as_user env PATH="$WORK/bin" bash "$WORK/install-deps" >"$WORK/out.log" 2>&1 || status=$?
[ "$status" = 1 ] || fail "exit status $status, not 1"
grep -q "not installed: g++ cmake ninja-build" "$WORK/out.log" || fail "the packages are not named"
grep -q "sudo is missing" "$WORK/out.log" || fail "no word of the missing sudo"
grep -q "apt-get install g++ cmake" "$WORK/out.log" || fail "no line for an administrator"
pass
