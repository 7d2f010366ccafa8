# F9 in a real terminal with COM1 on a pty: the digits prompt offers the row's digits, the
# dialing window blinks, and the other end of the pty receives the dial command and then +++. A
# wait of 5 (ten seconds) keeps the window up long enough for a loaded machine to look at it.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 5 123 >"$WORK/PHONE.DAT"
start --com1=pty --pty-link="$WORK/com1"
wait_for "║JOHN           │5551234"
wait_file com1
exec 3<>"$WORK/com1"
stty -F "$WORK/com1" raw -echo
cat <&3 >"$WORK/com1.txt" 2>/dev/null &
reader=$!
trap 'kill "$reader" 2>/dev/null || true; cleanup' EXIT
keys F9
wait_for "Number to send 123"
keys Enter
wait_for "Dialing JOHN  5551234  123"
blinking() { screen_colours | grep -F "Dialing JOHN" | grep -qE $'\e\\[(5|[0-9;]*;5)m'; }
wait_until blinking || fail "the dialing window does not blink"
wait_file_holds com1.txt "+++"
expected=$(printf 'ATDT5551234,,,%-15s#\r+++' 123)
[ "$(cat "$WORK/com1.txt")" = "$expected" ] ||
  fail "the modem received: $(file_text com1.txt)"
wait_gone "Dialing JOHN"
keys Escape
ended 0
restored
pass
