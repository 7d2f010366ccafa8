# --help and --version always print and exit 0, whatever settings or variables come with them;
# an option wins over a bad variable, which is then never read.
source "$(dirname "$0")/lib.sh"

export PAGEDIAL_COM1=bogus PAGEDIAL_ADAPTER=tandy PAGEDIAL_PRINTER=lpt1
for asked in --help -h "--com2=serial --help" "PHONE.DAT --help"; do
  # shellcheck disable=SC2086
  "$BIN" $asked >"$WORK/out.log" 2>&1 </dev/null || fail "$asked exited with $?"
  grep -q "^Usage: pagedial" "$WORK/out.log" || fail "$asked printed no usage"
done
for asked in --version -V "--colour=on -V"; do
  # shellcheck disable=SC2086
  "$BIN" $asked >"$WORK/out.log" 2>&1 </dev/null || fail "$asked exited with $?"
  grep -q "^pagedial [0-9]" "$WORK/out.log" || fail "$asked printed no version"
done

# Past the settings, the next refusal is the missing terminal (3), not the variables (2).
status=0
"$BIN" --com1=none --adapter=vga --printer=none >"$WORK/out.log" 2>&1 </dev/null || status=$?
[ "$status" = 3 ] || fail "options over bad variables gave exit code $status, not 3"
status=0
"$BIN" >"$WORK/out.log" 2>&1 </dev/null || status=$?
[ "$status" = 2 ] && grep -q "PAGEDIAL_COM1" "$WORK/out.log" ||
  fail "a bad variable without its option was not refused (exit $status)"
pass
