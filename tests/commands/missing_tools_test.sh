# A test whose tool or library is missing fails and names it, and is not left out: the end-to-end
# tests on a PATH without each of their tools, and a configure that does not find libvterm.
source "$(dirname "$0")/lib.sh"

TERMINAL=$SOURCE/tests/terminal
# The end-to-end tests add the administrator's folders to PATH (tools/install-deps' packages put
# ser2net there); a tool counts as missing only when none of those has it either.
SBIN=/usr/local/sbin:/usr/sbin:/sbin

# without TOOL: a folder of links to every command on PATH and in SBIN but TOOL, first found first.
without() {
  local bin=$WORK/without-$1
  mkdir -p "$bin"
  IFS=: read -ra dirs <<<"$PATH:$SBIN"
  find "${dirs[@]}" -mindepth 1 -maxdepth 1 \( -type f -o -type l \) -executable -printf '%f\t%p\n' \
    2>/dev/null | awk -F'\t' -v tool="$1" '$1 != tool && !seen[$1]++ { print $2 }' |
    xargs -d '\n' ln -s -t "$bin"
  PATH=$bin:$SBIN command -v "$1" >/dev/null && fail "$1 is still found in $SBIN"
  echo "$bin"
}

# Every script of the end-to-end tests is a registered test, whatever is installed.
registered=$(ctest --test-dir "$BINARY" -N -L terminal | sed -n 's/^ *Test *#[0-9]*: terminal\.//p' | sort)
scripts=$(cd "$TERMINAL" && ls ./*_test.sh | sed 's|^\./||; s|\.sh$||' | sort)
[ "$registered" = "$scripts" ] ||
  fail "scripts of tests/terminal not registered as tests: $(comm -13 <(echo "$registered") <(echo "$scripts"))"

# The scripts that need each tool, run with a PATH that lacks it, fail saying so. (ser2net, in
# /usr/sbin, cannot be taken from a PATH that the scripts add /usr/sbin to.)
tools=(tmux socat picocom sendpage)
# Each is taken away alone, so the others must be there.
for tool in "${tools[@]}"; do
  PATH=$PATH:$SBIN command -v "$tool" >/dev/null || fail "$tool is missing (make test installs it)"
done
for tool in "${tools[@]}"; do
  if [ "$tool" = tmux ]; then
    mapfile -t users < <(grep -lF 'source "$(dirname "$0")/lib.sh"' "$TERMINAL"/*_test.sh)
  else
    mapfile -t users < <(grep -lE "^need .*\b$tool\b" "$TERMINAL"/*_test.sh)
  fi
  [ ${#users[@]} -gt 0 ] || fail "no end-to-end test needs $tool, which the table here names"
  bin=$(without "$tool")
  for script in "${users[@]}"; do
    name=$(basename "$script" .sh)
    status=0
    PATH=$bin timeout 60 bash "$script" "$BIN" >"$WORK/$name-$tool.log" 2>&1 || status=$?
    [ "$status" -ne 0 ] || fail "$name passed without $tool"
    grep -q "$tool is missing" "$WORK/$name-$tool.log" ||
      fail "$name without $tool failed without naming it: $(tail -n 5 "$WORK/$name-$tool.log")"
    rm "$WORK/$name-$tool.log"
  done
done

# libvterm hidden from a fresh configure, as without libvterm-dev: its tests are there, and fail
# naming it, and the rest of the tests are configured as before.
pc=$WORK/pkgconfig
mkdir "$pc"
IFS=: read -ra pc_dirs <<<"$(pkg-config --variable pc_path pkg-config)"
for dir in "${pc_dirs[@]}"; do
  for entry in "$dir"/*.pc; do
    [ -e "$entry" ] && [ "$(basename "$entry")" != vterm.pc ] && [ ! -e "$pc/$(basename "$entry")" ] &&
      ln -s "$entry" "$pc/"
  done
done
PKG_CONFIG_LIBDIR=$pc pkg-config --exists vterm && fail "vterm.pc is still found"
PKG_CONFIG_LIBDIR=$pc cmake -S "$SOURCE" -B "$WORK/build" -G Ninja >"$WORK/configure.log" 2>&1 ||
  fail "configuring without libvterm failed"
status=0
ctest --test-dir "$WORK/build" -R '^host_tests\.terminal_(backend|screen)_test$' --output-on-failure --no-tests=error \
  >"$WORK/vterm.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the terminal tests passed without libvterm"
grep -q "2 tests failed out of 2" "$WORK/vterm.log" || fail "the two tests of libvterm are not both there"
[ "$(grep -c "needs libvterm (Debian package libvterm-dev), which was not found" "$WORK/vterm.log")" -ge 2 ] ||
  fail "the failures do not name libvterm"
pass
