# make install puts the gateway's systemd unit beside the program, naming it there, and enables
# nothing; systemd-analyze verify accepts the unit.
source "$(dirname "$0")/lib.sh"
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (Debian: systemd)"

DESTDIR="$WORK/stage" cmake --install "$BINARY" --prefix /opt/pd >"$WORK/install.log" 2>&1 ||
  fail "cmake --install failed"
unit="$WORK/stage/opt/pd/lib/systemd/system/pagedial-serve.service"
[ -f "$unit" ] || fail "no unit at $unit: $(find "$WORK/stage" -type f)"
grep -qx 'ExecStart=/opt/pd/bin/pagedial serve' "$unit" || fail "the unit runs: $(grep ExecStart "$unit")"
[ -z "$(find "$WORK/stage" -path '*.wants*')" ] || fail "the install enabled the unit"
# Verified with this build's program where the installed one would be.
mkdir -p "$WORK/verify"
sed "s|^ExecStart=/opt/pd/bin/pagedial|ExecStart=$BIN|" "$unit" >"$WORK/verify/pagedial-serve.service"
systemd-analyze verify --man=no "$WORK/verify/pagedial-serve.service" >"$WORK/verify.log" 2>&1 ||
  fail "systemd-analyze verify refused the unit"
[ ! -s "$WORK/verify.log" ] || fail "systemd-analyze verify warned about the unit"
pass
