# F9 in the editor, with COM1 on a serial device (a pty made by socat) whose far end answers BUSY:
# a notice says so at once, while the call is still shown, and the page reaches the call log with
# the contact's name and the replies the modem sent while the editor still runs. A wait of 5 (ten
# seconds) leaves a loaded machine time to show the notice during the call.
source "$(dirname "$0")/lib.sh"
need socat

printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 5 123 >"$WORK/PHONE.DAT"
socat pty,raw,echo=0,link="$WORK/ttyS0" \
  EXEC:"bash $(dirname "$0")/pager_modem_peer.sh BUSY" 2>"$WORK/socat.txt" &
peer=$!
trap 'kill "$peer" 2>/dev/null || true; cleanup' EXIT
wait_file ttyS0
start --com1=tty:"$WORK/ttyS0"
wait_for "║JOHN           │5551234"
keys F9
wait_for "Number to send 123"
keys Enter
# One look at the screen shows both the call and the notice.
during_call() {
  local screen
  screen=$(screen_text)
  grep -qF "Dialing JOHN" <<<"$screen" && grep -qF "COM1: the modem answered BUSY" <<<"$screen"
}
wait_until during_call || fail "no notice of BUSY while the call was shown"
wait_file_holds calls.log "BUSY"
wait_gone "Dialing JOHN"
grep -qE '^[0-9-]{10} [0-9:]{8} COM1 tty:'"$WORK"'/ttyS0 "JOHN" "ATDT5551234,,,123            #" \+\+\+ after [0-9.]+ s: BUSY, NO CARRIER$' \
  "$WORK/calls.log" || fail "calls.log holds: $(cat "$WORK/calls.log")"
shows "Number to Dial" || fail "the editor is no longer shown"
keys Escape
ended 0
[ "$(wc -l <"$WORK/calls.log")" = 1 ] || fail "calls.log holds: $(cat "$WORK/calls.log")"
pass
