# Pages that find the modem's device busy wait their turn: ten started together, as an ordinary
# user and as root, go out one whole call after another in the order they came, each with its own
# call log line and exit code 0; a page behind a long call gives up after --wait with exit code
# 75, naming the holder.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/turns_lib.sh"

modem_answers
pages=10
for i in $(seq 1 $pages); do
  # Odd pages as an ordinary user, even ones as root (when the tests run as root): one queue.
  user=nobody
  [ $((i % 2)) = 0 ] && user=root
  page_in_background "$i" "$user" JOHN --digits="$(printf '%02d' "$i")"
  wait_until has_ticket "$i" || fail "page $i never took its place in the queue"
done
DEADLINE_SECONDS=$((pages * 15)) wait_until all_ended $pages || fail "not every page ended"
for i in $(seq 1 $pages); do
  [ "$(cat "$WORK/code.$i")" = 0 ] || fail "page $i ended with $(cat "$WORK/code.$i"): $(cat "$WORK/err.$i")"
  grep -qF "\"ATDT5551234,$(printf '%02d' "$i")             #\" +++ after" "$WORK/out.$i" ||
    fail "page $i printed: $(cat "$WORK/out.$i")"
done
# On the line: each call whole, dial command then +++, in the order the pages came.
expected=$(for i in $(seq 1 $pages); do printf 'ATDT5551234,%02d             #\n+++\n' "$i"; done)
[ "$(cat "$WORK/line.txt")" = "$expected" ] || fail "the line carried: $(cat "$WORK/line.txt")"
[ "$(grep -c '"JOHN" "ATDT5551234,[0-9][0-9] *#" +++ after .*: NO CARRIER$' "$WORK/calls.log")" = $pages ] ||
  fail "calls.log holds: $(cat "$WORK/calls.log")"
[ -z "$(ls "$PAGEDIAL_LOCK_FOLDER")" ] || fail "left in the lock folder: $(ls "$PAGEDIAL_LOCK_FOLDER")"

# Behind a long call (fifteen commas: some 30 s), --wait=1 gives up; --wait=0 does at once.
page_in_background long root JOHN --digits=,,,,,,,,,,,,,,,
wait_until has_ticket long || fail "the long page never took the device"
holder=$(cat "$WORK/pid.long")
in_use="COM1: $WORK/ttyS0 is in use by another program (process $holder, pagedial)"
scripted 75 page JOHN --wait=1
[ "$(cat "$WORK/err.txt")" = "pagedial: $in_use; 1 page came before this one; waiting up to 1 s for its turn
pagedial: $in_use; 1 page came before this one; waited 1 s for its turn" ] ||
  fail "--wait=1 said: $(cat "$WORK/err.txt")"
scripted 75 page JOHN --wait=0
[ "$(cat "$WORK/err.txt")" = "pagedial: $in_use: lock file $PAGEDIAL_LOCK_FOLDER/LCK..ttyS0" ] ||
  fail "--wait=0 said: $(cat "$WORK/err.txt")"
# A waiting page that is told to stop stops at once.
page_in_background stopped root JOHN --wait=60
waiting() { holds err.stopped "waiting up to 60 s for its turn"; }
wait_until waiting || fail "the page behind the long one said: $(cat "$WORK/err.stopped")"
kill -TERM "$(cat "$WORK/pid.stopped")"
wait_until all_ended stopped || fail "the waiting page did not stop"
[ "$(cat "$WORK/code.stopped")" = 143 ] && holds err.stopped "stopped while waiting for $WORK/ttyS0" ||
  fail "the stopped page ended with $(cat "$WORK/code.stopped"): $(cat "$WORK/err.stopped")"
kill -TERM "$holder"
wait_until all_ended long || fail "the long page did not end"
[ "$(cat "$WORK/code.long")" = 143 ] || fail "the long page ended with $(cat "$WORK/code.long")"
pass
