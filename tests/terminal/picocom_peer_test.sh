# A terminal program on the far end of a pty port, as a user tries pagedial by hand: picocom on
# the link that --pty-link names sees F9's dial command and "+++", a BUSY typed into it is told at
# once over the bottom row, and the call log names the pty and the reply. A wait of 5 (ten seconds)
# leaves a loaded machine time to type the reply during the call.
source "$(dirname "$0")/lib.sh"

need picocom
printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 5 123 >"$WORK/PHONE.DAT"
start --com1=pty --pty-link="$WORK/com1"
wait_for "║JOHN           │5551234"

peer_shows() { t capture-pane -p -t "$PANE:peer" | grep -qF -- "$1"; }
t new-window -d -t "$PANE" -n peer "picocom --nolock -b 1200 '$WORK/com1'"
wait_until peer_shows "Terminal ready" || fail "picocom did not open $WORK/com1"
keys F9
wait_for "Number to send 123"
keys Enter
dial="ATDT5551234,,,123            #"
wait_until peer_shows "$dial" || fail "picocom did not get the dial command"
t send-keys -t "$PANE:peer" -l $'\r\nBUSY\r\n'
wait_for "COM1: the modem answered BUSY"
wait_file_holds calls.log "BUSY"
grep -qE "^[0-9-]{10} [0-9:]{8} COM1 pty \"JOHN\" \"$dial\" \\+\\+\\+ after [0-9.]+ s: BUSY\$" \
  "$WORK/calls.log" || fail "calls.log holds: $(cat "$WORK/calls.log")"
wait_until peer_shows "+++" || fail "picocom did not get the +++"
keys Escape
ended 0
pass
