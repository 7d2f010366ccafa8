# COM3 at 3E8h is refused: after the terminal is given back the console message stands on the
# real terminal, a line on standard error says what to do, and the exit code is 10.
source "$(dirname "$0")/lib.sh"

printf '3\r\n' >"$WORK/modem.dat"
start --com3=modem
ended 10
restored
wait_for "unrecognizable RS232 address - 3e8"
grep -qF "modem.dat names COM3 for the modem, and the modem must be on COM1 or COM2" \
  "$WORK/stderr.txt" || fail "no advice on standard error"
pass
