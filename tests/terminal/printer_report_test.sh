# A printer command that fails: a notice tells it at once, the run goes on, and after it the
# printer's report stands on standard error.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 1 123 >"$WORK/PHONE.DAT"
start "--printer=cmd:cat >printed.txt; exit 3"
wait_for "║JOHN "
keys F2
wait_file_holds printed.txt $'\f'
wait_for 'printer: the command "cat >printed.txt; exit 3" failed (exit status 3)'
keys Escape
ended 0
restored
grep -q '^pagedial: printer: .*exit status 3' "$WORK/stderr.txt" || fail "standard error holds: $(cat "$WORK/stderr.txt")"
pass
