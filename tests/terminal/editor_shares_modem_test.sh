# An editor holds its modem's device only for its start-up and its calls: a page goes out while
# the editor sits in its list; F9 while a page holds the modem tells who holds it, waits, and goes
# out once the page has ended; F9 while picocom (flock) or minicom (a UUCP lock file) holds the
# device names it and goes out once it has ended. Every call on the line is whole, one after
# another. As root, the same with an ordinary user's editor beside root's pages.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/turns_lib.sh"
need picocom minicom

modem_answers
lock="$PAGEDIAL_LOCK_FOLDER/LCK..ttyS0"
# on_line CALLS...: the line has carried these dial commands, each with its +++, in this order.
on_line() {
  local expected
  expected=$(for call in "$@"; do printf 'ATDT5551234,%-15s#\n+++\n' "$call"; done)
  [ "$(cat "$WORK/line.txt" 2>/dev/null)" = "$expected" ]
}
went_out() {
  wait_until all_ended "$1" || fail "page $1 did not end"
  [ "$(cat "$WORK/code.$1")" = 0 ] || fail "page $1 ended with $(cat "$WORK/code.$1"): $(cat "$WORK/err.$1")"
}
f9_page() {
  keys F9
  wait_for "Number to send"
  keys Enter
}

start --com1="tty:$WORK/ttyS0"
wait_for "║JOHN           │5551234"

# The editor lets the device go after its start-up: a page goes out while it stays open.
page_in_background open root JOHN --digits=01
went_out open
exists after.stty && fail "the editor ended"
on_line 01 || fail "the line carried: $(cat "$WORK/line.txt")"

# A page of some fourteen seconds holds the modem; F9 meanwhile names it and waits.
page_in_background long root JOHN --digits=,,,,
long=$(cat "$WORK/pid.long")
lock_names() { [ "$(cat "$lock" 2>/dev/null)" = "$(printf '%10d' "$1")" ]; }
wait_until lock_names "$long" || fail "the long page never took the device"
f9_page
wait_for "COM1 is in use (process $long, pagedial): the page waits up to 300 s for it"
on_line 01 || fail "F9 went out during the page: $(cat "$WORK/line.txt")"
DEADLINE_SECONDS=40 went_out long
wait_for "COM1 is free now: the page goes out"
wait_until on_line 01 ,,,, 123 || fail "the line carried: $(cat "$WORK/line.txt")"
logged() { grep -q '"JOHN" "ATDT5551234,123 *#" +++ after .*: NO CARRIER$' "$WORK/calls.log"; }
wait_until logged || fail "calls.log holds: $(cat "$WORK/calls.log")"

# picocom holds the device with flock: F9 names it and goes out once it has ended.
let_go() { [ ! -e "$1" ]; }
wait_until let_go "$lock" || fail "the editor kept the device after its call"
t new-session -d -s peer -x 80 -y 25 "picocom -b 1200 '$WORK/ttyS0'"
peer_shows() { t capture-pane -p -t peer | grep -qF -- "$1"; }
wait_until peer_shows "Terminal ready" || fail "picocom did not open $WORK/ttyS0"
picocom_pid=$(t display -p -t peer '#{pane_pid}')
f9_page
wait_for "COM1 is in use (process $picocom_pid, picocom): the page waits up to 300 s for it"
t send-keys -t peer C-a C-x
wait_for "COM1 is free now: the page goes out"
wait_until on_line 01 ,,,, 123 123 || fail "the line carried: $(cat "$WORK/line.txt")"
wait_gone "Dialing JOHN"
keys Escape
ended 0
[ ! -e "$lock" ] || fail "the editor left its lock file"

# minicom holds the device by its UUCP lock file alone, in the system's lock folder under the name
# it was given (one of this test's own): F9 names it and goes out once it has ended.
t kill-server
system_folder=/var/lock
[ -d /var/lock ] || system_folder=/run/lock
mc_name="pagedial-minicom-$$"
ln -s "$(readlink "$WORK/ttyS0")" "$WORK/$mc_name"
mc_lock="$system_folder/LCK..$mc_name"
rm -f "$WORK/after.stty" "$WORK/exit.code"
start --com1="tty:$WORK/$mc_name" --lock-folder="$system_folder"
wait_for "║JOHN           │5551234"
wait_until let_go "$mc_lock" || fail "the editor kept the device after its start-up"
t new-session -d -s mc -x 80 -y 25 "minicom -D '$WORK/$mc_name' -b 1200"
mc_shows() { t capture-pane -p -t mc | grep -qF -- "$1"; }
wait_until mc_shows "Press CTRL-A Z" || fail "minicom did not start"
[ -e "$mc_lock" ] || fail "minicom made no lock file $mc_lock"
minicom_pid=$(t display -p -t mc '#{pane_pid}')
f9_page
wait_for "COM1 is in use (process $minicom_pid, minicom): the page waits up to 300 s for it"
t send-keys -t mc C-a q
wait_until mc_shows "Leave without reset?" || fail "minicom did not ask to leave"
t send-keys -t mc Enter
wait_for "COM1 is free now: the page goes out"
wait_until on_line 01 ,,,, 123 123 123 || fail "the line carried: $(cat "$WORK/line.txt")"
wait_gone "Dialing JOHN"
keys Escape
ended 0
[ ! -e "$mc_lock" ] || fail "$mc_lock is left"

# An ordinary user's editor and root's pages share the modem as well: a page goes out while the
# editor sits in its list, and F9 behind a page of root's waits for it, naming it.
if [ "$(id -u)" = 0 ]; then
  t kill-server
  chmod 0666 "$WORK/PHONE.DAT" "$WORK/modem.dat"
  rm -f "$WORK/after.stty" "$WORK/exit.code"
  RUN_UNDER="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  start --com1="tty:$WORK/ttyS0"
  wait_for "║JOHN           │5551234"
  [ "$(ps -o user= -p "$(pagedial_pid)")" = nobody ] || fail "the editor does not run as nobody"
  page_in_background root.beside root JOHN --digits=02
  went_out root.beside
  page_in_background root.long root JOHN --digits=,,,,
  long=$(cat "$WORK/pid.root.long")
  wait_until lock_names "$long" || fail "root's long page never took the device"
  f9_page
  wait_for "COM1 is in use (process $long, pagedial): the page waits up to 300 s for it"
  DEADLINE_SECONDS=40 went_out root.long
  wait_for "COM1 is free now: the page goes out"
  wait_until on_line 01 ,,,, 123 123 123 02 ,,,, 123 || fail "the line carried: $(cat "$WORK/line.txt")"
  wait_gone "Dialing JOHN"
  keys Escape
  ended 0
fi
pass
