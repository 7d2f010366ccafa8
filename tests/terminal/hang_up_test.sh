# SIGHUP while a name is being typed: the program leaves as Esc would, the typed text is saved,
# and the exit code says it was hung up.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
start
wait_for "Number to Dial"
keys j o h n
wait_for "║john "
pid=$(pagedial_pid)
[ -n "$pid" ] || fail "pagedial is not running"
kill -HUP "$pid"
ended 129
restored
grep -q "^JOHN \{11\}" "$WORK/PHONE.DAT" || fail "PHONE.DAT holds: $(file_text PHONE.DAT)"
pass
