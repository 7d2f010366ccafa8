# SIGTERM in the middle of typing a number: saved as Esc would save it, exit code 143.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
start
wait_for "Number to Dial"
keys b o b Tab 5 5 5 0 1 0 0
wait_for "│5550100 "
pid=$(pagedial_pid)
[ -n "$pid" ] || fail "pagedial is not running"
kill -TERM "$pid"
ended 143
restored
grep -q "^BOB \{12\}5550100 " "$WORK/PHONE.DAT" || fail "PHONE.DAT holds: $(file_text PHONE.DAT)"
pass
