# A page waits for a device that another serial program holds, as an ordinary user and as root: a
# UUCP lock file of a live process, picocom (which holds it with flock) and minicom (which holds it
# by its lock file), each named while the page waits; it goes out once they let go. A stale lock file of a dead process is removed and the
# page goes out at once. A lock folder the page cannot write is said, and the page goes out. A
# page that names no device uses the one the folder's settings file keeps. In the system's lock
# folder the page keeps its own lock file while it holds the device.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/turns_lib.sh"
need picocom minicom

modem_answers
lock="$PAGEDIAL_LOCK_FOLDER/LCK..ttyS0"
users=(root)
[ "$(id -u)" = 0 ] && users+=(nobody)
calls=0

# went_out NAME: the page NAME ended with exit code 0, its call the last on the line.
went_out() {
  wait_until all_ended "$1" || fail "page $1 did not end"
  [ "$(cat "$WORK/code.$1")" = 0 ] || fail "page $1 ended with $(cat "$WORK/code.$1"): $(cat "$WORK/err.$1")"
  calls=$((calls + 1))
  [ "$(grep -c '^+++$' "$WORK/line.txt")" = $calls ] || fail "the line carried: $(cat "$WORK/line.txt")"
}
# waits_for NAME TEXT: the page NAME has said it waits for its turn, and that TEXT holds it.
waits_for() { holds "err.$1" "$2" && holds "err.$1" "waiting up to 60 s for its turn"; }

# A process that lives until the test ends it, standing for the program whose lock file it is.
tail -f /dev/null &
holder=$!
trap 'kill "$holder" 2>/dev/null; [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null; cleanup' EXIT
for user in "${users[@]}"; do
  exec_as "$user" sh -c "printf '%10d\n' $holder >'$lock'" &
  wait $!
  page_in_background "live.$user" "$user" JOHN --wait=60
  wait_until waits_for "live.$user" \
    "COM1: $WORK/ttyS0 is in use by another program (process $holder, tail): lock file $lock" ||
    fail "page live.$user said: $(cat "$WORK/err.live.$user")"
  ! exists "code.live.$user" || fail "page live.$user did not wait"
  rm "$lock"  # as its program does when it lets the device go
  went_out "live.$user"
  [ ! -e "$lock" ] || fail "the page left its lock file"

  # Stale: the process it names has ended.
  dead=$(exec_as "$user" sh -c 'echo $$')
  exec_as "$user" sh -c "printf '%10d\n' $dead >'$lock'" &
  wait $!
  page_in_background "stale.$user" "$user" JOHN --wait=60
  went_out "stale.$user"
  [ ! -s "$WORK/err.stale.$user" ] || fail "page stale.$user said: $(cat "$WORK/err.stale.$user")"
  [ ! -e "$lock" ] || fail "the stale lock file, or the page's own, is left"
done

# picocom holds the device with flock while it runs; C-a C-x ends it.
t new-session -d -s peer -x 80 -y 25 "picocom -b 1200 '$WORK/ttyS0'"
peer_shows() { t capture-pane -p -t peer | grep -qF -- "$1"; }
wait_until peer_shows "Terminal ready" || fail "picocom did not open $WORK/ttyS0"
picocom_pid=$(t display -p -t peer '#{pane_pid}')
for user in "${users[@]}"; do
  page_in_background "picocom.$user" "$user" JOHN --wait=60
  wait_until waits_for "picocom.$user" \
    "COM1: $WORK/ttyS0 is in use by another program (process $picocom_pid, picocom)" ||
    fail "page picocom.$user said: $(cat "$WORK/err.picocom.$user")"
done
! exists code.picocom.root || fail "a page did not wait for picocom"
t send-keys -t peer C-a C-x
for user in "${users[@]}"; do went_out "picocom.$user"; done

# minicom holds the device by its UUCP lock file alone, in the system's lock folder under the name
# it was given (one of this test's own here): pages as both users wait for it, naming it, and go
# out once it has ended.
system_folder=/var/lock
[ -d /var/lock ] || system_folder=/run/lock
mc_name="pagedial-minicom-$$"
ln -s "$(readlink "$WORK/ttyS0")" "$WORK/$mc_name"
mc_lock="$system_folder/LCK..$mc_name"
t new-session -d -s mc -x 80 -y 25 "minicom -D '$WORK/$mc_name' -b 1200"
wait_until [ -e "$mc_lock" ] || fail "minicom made no lock file $mc_lock"
minicom_pid=$(t display -p -t mc '#{pane_pid}')
for user in "${users[@]}"; do
  PAGEDIAL_LOCK_FOLDER="$system_folder" page_in_background "minicom.$user" "$user" JOHN --wait=60 \
    --com1="tty:$WORK/$mc_name"
  wait_until waits_for "minicom.$user" \
    "COM1: $WORK/$mc_name is in use by another program (process $minicom_pid, minicom)" ||
    fail "page minicom.$user said: $(cat "$WORK/err.minicom.$user")"
done
! exists code.minicom.root || fail "a page did not wait for minicom"
holds err.minicom.root "minicom): lock file $mc_lock; waiting up to 60 s" ||
  fail "the first page behind minicom said: $(cat "$WORK/err.minicom.root")"
t send-keys -t mc C-a q
mc_shows() { t capture-pane -p -t mc | grep -qF -- "$1"; }
wait_until mc_shows "Leave without reset?" || fail "minicom did not ask to leave"
t send-keys -t mc Enter
for user in "${users[@]}"; do went_out "minicom.$user"; done
[ ! -e "$mc_lock" ] || fail "$mc_lock is left"

# A lock folder an ordinary user cannot write is said, and the page still goes out, held by flock
# and the exclusive open.
if [ "$(id -u)" = 0 ]; then
  mkdir -m 0755 "$WORK/root-locks"
  PAGEDIAL_LOCK_FOLDER="$WORK/root-locks" page_in_background unwritable nobody JOHN --wait=60
  went_out unwritable
  grep -qF "COM1 tty:$WORK/ttyS0: cannot make lock files in $WORK/root-locks (" "$WORK/err.unwritable" &&
    grep -qF "Permission denied): other programs that go by UUCP lock files are not told" \
      "$WORK/err.unwritable" || fail "the page as nobody said: $(cat "$WORK/err.unwritable")"
fi

# The modem kept in the folder's settings file: a page that names no device uses it, and the call
# is counted on the line like the others.
printf '# the modem\ncom1 = tty:%s\n' "$WORK/ttyS0" >"$WORK/pagedial.conf"
(
  unset PAGEDIAL_COM1
  scripted 0 page JOHN
)
grep -qF "COM1 tty:$WORK/ttyS0 \"JOHN\"" "$WORK/out.txt" || fail "page printed: $(cat "$WORK/out.txt")"
calls=$((calls + 1))
[ "$(grep -c '^+++$' "$WORK/line.txt")" = $calls ] || fail "the line carried: $(cat "$WORK/line.txt")"
rm "$WORK/pagedial.conf"

# The system's lock folder, under a name of this test's own: LCK..NAME of the page's process.
unset PAGEDIAL_LOCK_FOLDER
name="pagedial-test-$$"
ln -s "$(readlink "$WORK/ttyS0")" "$WORK/$name"
page_in_background system root JOHN --digits=,,,,,,,,,, --com1="tty:$WORK/$name"
system_lock="/var/lock/LCK..$name"
[ -d /var/lock ] || system_lock="/run/lock/LCK..$name"
wait_file pid.system
pid=$(cat "$WORK/pid.system")
made() { [ "$(cat "$system_lock" 2>/dev/null)" = "$(printf '%10d' "$pid")" ]; }
wait_until made || fail "no lock file $system_lock naming the page's process $pid"
kill -TERM "$pid"
wait_until all_ended system || fail "the page did not end"
[ ! -e "$system_lock" ] || fail "$system_lock is left"
pass
