# pagedial page and list from a script: standard input and output are no terminal, COM1 is a
# serial device (a pty made by socat) with a modem on its far end that answers as a pager's modem
# does; the exit code, the line printed and the call log tell how the page went.
source "$(dirname "$0")/lib.sh"
need socat

printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 1 123 'MARY SMITH' 5559876 0 9 >"$WORK/PHONE.DAT"
cp "$WORK/PHONE.DAT" "$WORK/PHONE.before"
peer_pid=
trap '[ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null; cleanup' EXIT

# modem_answers REPLY: a fresh pty for COM1 with the peer behind it answering REPLY to a dial.
modem_answers() {
  if [ -n "$peer_pid" ]; then
    kill "$peer_pid" 2>/dev/null || true
    wait "$peer_pid" 2>/dev/null || true
  fi
  rm -f "$WORK/ttyS0"
  socat pty,raw,echo=0,link="$WORK/ttyS0" \
    EXEC:"bash $(dirname "$0")/pager_modem_peer.sh '$1'" 2>"$WORK/socat.txt" &
  peer_pid=$!
  wait_file ttyS0
}

# scripted CODE COMMAND...: runs pagedial without a terminal (output in out.txt, err.txt).
scripted() {
  local expected=$1 code=0
  shift
  (cd "$WORK" && timeout 60 "$BIN" "$@" </dev/null >out.txt 2>err.txt) || code=$?
  [ "$code" = "$expected" ] || fail "pagedial $*: exit code $code, expected $expected: $(cat "$WORK/err.txt")"
}

scripted 0 list
[ "$(cat "$WORK/out.txt")" = "$(printf 'JOHN\t5551234\t1\t123\nMARY SMITH\t5559876\t0\t9')" ] ||
  fail "list printed: $(cat "$WORK/out.txt")"

dial='"ATDT5551234,123            #"'
modem_answers ""
scripted 0 page john --com1=tty:"$WORK/ttyS0"
# Real time: 36 ticks are about 2 s, give or take the machine's load.
after='\+\+\+ after [0-9]+\.[0-9] s'
grep -qxE "COM1 tty:$WORK/ttyS0 \"JOHN\" $dial $after: NO CARRIER" "$WORK/out.txt" ||
  fail "page printed: $(cat "$WORK/out.txt")"
[ ! -s "$WORK/err.txt" ] || fail "page said: $(cat "$WORK/err.txt")"

# A page opens only the device of the port it pages on: COM2's, whose lock file a live process
# holds, is neither waited for (--wait=0 would give up at once) nor locked.
socat PTY,link="$WORK/other",rawer PTY,link="$WORK/other.peer",rawer 2>/dev/null &
other_pid=$!
tail -f /dev/null &
live=$!
trap 'kill "$other_pid" "$live" 2>/dev/null || true; [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null; cleanup' EXIT
wait_file other
printf '%10d\n' "$live" >"$PAGEDIAL_LOCK_FOLDER/LCK..other"
scripted 0 page john --com1=tty:"$WORK/ttyS0" --com2=tty:"$WORK/other" --wait=0
[ ! -s "$WORK/err.txt" ] || fail "page said: $(cat "$WORK/err.txt")"
[ "$(ls "$PAGEDIAL_LOCK_FOLDER")" = LCK..other ] || fail "the lock folder holds: $(ls "$PAGEDIAL_LOCK_FOLDER")"
kill "$other_pid" "$live"

modem_answers BUSY
scripted 5 page JOHN --digits=77 --com1=tty:"$WORK/ttyS0"
grep -qE "\"ATDT5551234,77             #\" $after: BUSY, NO CARRIER\$" "$WORK/out.txt" ||
  fail "page printed: $(cat "$WORK/out.txt")"
grep -qxF "pagedial: COM1: the modem answered BUSY" "$WORK/err.txt" ||
  fail "page said: $(cat "$WORK/err.txt")"

scripted 1 page NOBODY --com1=none
grep -qF 'no contact named "NOBODY"' "$WORK/err.txt" || fail "page said: $(cat "$WORK/err.txt")"

[ "$(wc -l <"$WORK/calls.log")" = 3 ] || fail "calls.log holds: $(cat "$WORK/calls.log")"
grep -qE "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} COM1 tty:$WORK/ttyS0 \"JOHN\" $dial $after: NO CARRIER\$" \
  "$WORK/calls.log" || fail "calls.log holds: $(cat "$WORK/calls.log")"
grep -qF 'BUSY, NO CARRIER' "$WORK/calls.log" || fail "calls.log holds: $(cat "$WORK/calls.log")"
cmp -s "$WORK/PHONE.DAT" "$WORK/PHONE.before" || fail "PHONE.DAT was changed"

# A log that cannot be written is told, and the page still goes out (to the built-in modem, whose
# dialling a wait of 0 cuts off: exit code 5); none keeps no log.
scripted 5 page "MARY SMITH" --call-log="$WORK/no-such-folder/calls.log"
grep -qF "no-such-folder/calls.log: 1 call(s) could not be written (No such file or directory)" \
  "$WORK/err.txt" || fail "page said: $(cat "$WORK/err.txt")"
grep -qF '"MARY SMITH"' "$WORK/out.txt" || fail "page printed: $(cat "$WORK/out.txt")"
grep -qF "; the built-in modem: no telephone call was made" "$WORK/out.txt" ||
  fail "page printed: $(cat "$WORK/out.txt")"
grep -qF "COM1: the built-in modem was still dialling when the +++ came" "$WORK/err.txt" ||
  fail "page said: $(cat "$WORK/err.txt")"
scripted 5 page "MARY SMITH" --call-log=none
[ "$(wc -l <"$WORK/calls.log")" = 3 ] || fail "calls.log holds: $(cat "$WORK/calls.log")"

# A device that cannot be opened: one that is not there, and one another pagedial is paging on
# (fifteen commas keep that call going for some 44 s, until it is told to stop), which a page
# told not to wait for it gives up at once, with exit code 75.
scripted 2 page JOHN --com1=tty:"$WORK/no-such-device"
grep -qF "COM1: there is no device $WORK/no-such-device" "$WORK/err.txt" ||
  fail "page said: $(cat "$WORK/err.txt")"
modem_answers ""
(cd "$WORK" && exec "$BIN" page JOHN --digits=,,,,,,,,,,,,,,, --com1=tty:"$WORK/ttyS0" \
  --call-log=none </dev/null >first.out 2>first.err) &
first=$!
holds_device() { ls -l "/proc/$first/fd" 2>/dev/null | grep -qF -- "-> $(readlink "$WORK/ttyS0")"; }
wait_until holds_device || fail "the first page never opened the device"
scripted 75 page JOHN --wait=0 --com1=tty:"$WORK/ttyS0"
grep -qF "COM1: $WORK/ttyS0 is in use by another program (process $first, pagedial)" "$WORK/err.txt" ||
  fail "page said: $(cat "$WORK/err.txt")"
kill -TERM "$first"
code=0
wait "$first" || code=$?
[ "$code" = 143 ] || fail "the stopped page ended with $code: $(cat "$WORK/first.err")"

# A pty that no program has open drops the whole page: exit code 5, the line printed counts what
# was dropped from the dial command on, and standard error tells it once.
scripted 5 page "MARY SMITH" --com1=pty --pty-link="$WORK/com1" --call-log=none
grep -qE '"MARY SMITH" "ATDT55598769 +#" \+\+\+ after 0\.0 s: no reply; 31 of the characters sent were dropped$' \
  "$WORK/out.txt" || fail "page printed: $(cat "$WORK/out.txt")"
[ "$(grep -c "dropped" "$WORK/err.txt")" = 1 ] && grep -qF "while no program had" "$WORK/err.txt" ||
  fail "page said: $(cat "$WORK/err.txt")"
pass
