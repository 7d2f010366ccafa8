# A serial device is exclusive only while pagedial holds it: while it runs an ordinary user is
# refused, and after it ends (by Esc, and by SIGTERM) that user can open it again.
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
for ending in Escape TERM; do
  rm -f "$WORK/after.stty"
  start --com1=tty:"$WORK/modem"
  wait_for "Number to Dial"
  ! ordinary_open || fail "an ordinary user could open $device while pagedial held it"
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
