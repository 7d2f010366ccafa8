# A serial device is exclusive only while pagedial holds it: during a call an ordinary user is
# refused; between calls, while the editor runs on, and after it ends (by Esc, and by SIGTERM)
# that user can open it again.
source "$(dirname "$0")/lib.sh"

need socat
socat PTY,link="$WORK/modem",rawer,perm=0666 PTY,link="$WORK/peer",rawer &
peer=$!
trap 'kill "$peer" 2>/dev/null || true; cleanup' EXIT
wait_file modem
wait_file peer
device=$(readlink "$WORK/modem")

# An ordinary user's program that takes no lock of its own, as a terminal program would: as
# nobody when the tests run as root, whom the exclusive flag does not stop.
ordinary_open() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c "exec 3<>$device" 2>/dev/null
  else
    sh -c "exec 3<>$device" 2>/dev/null
  fi
}
ordinary_open || fail "$device cannot be opened by an ordinary user before the run"

printf '1\r\n' >"$WORK/modem.dat"
# A wait of 5: the call keeps the device some ten seconds.
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 5 123 >"$WORK/PHONE.DAT"
for ending in Escape TERM; do
  rm -f "$WORK/after.stty"
  start --com1=tty:"$WORK/modem"
  wait_for "Number to Dial"
  wait_until ordinary_open || fail "$device stayed refused after the start-up, between calls"
  keys F9
  wait_for "Number to send"
  keys Enter
  wait_for "Dialing JOHN"
  refused() { ! ordinary_open; }
  wait_until refused || fail "an ordinary user could open $device during the call"
  DEADLINE_SECONDS=40 wait_until ordinary_open || fail "$device stayed refused after the call"
  if [ "$ending" = Escape ]; then
    keys Escape
    ended 0
  else
    kill -TERM "$(pagedial_pid)"
    ended 143
  fi
  t kill-server
  ordinary_open || fail "after the run ended by $ending, $device is still refused"
done
pass
