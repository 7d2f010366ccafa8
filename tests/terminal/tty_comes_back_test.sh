# A serial device that goes away and comes back (a USB adapter unplugged and plugged in, here a
# pty pair of socat's behind a link): the page sent while it is away is told at once, and once
# the device is back pagedial opens it again and the next page reaches the other end.
source "$(dirname "$0")/lib.sh"

need socat
pair=
reader=
trap 'unplug 2>/dev/null || true; cleanup' EXIT

# plug_in FILE: the device appears at $WORK/modem; what reaches its other end goes to FILE.
plug_in() {
  socat PTY,link="$WORK/modem",rawer,perm=0666 PTY,link="$WORK/peer",rawer &
  pair=$!
  wait_file modem
  wait_file peer
  cat "$WORK/peer" >"$WORK/$1" &
  reader=$!
}
unplug() {
  kill "$pair" "$reader" 2>/dev/null || true
  wait "$pair" "$reader" 2>/dev/null || true
}
# pagedial holds the device now at $WORK/modem.
holds_device() {
  local device
  device=$(readlink "$WORK/modem") || return 1
  ls -l /proc/"$(pagedial_pid)"/fd 2>/dev/null | grep -q -- "-> $device\$"
}

printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 1 123 >"$WORK/PHONE.DAT"
expected=$(printf 'ATDT5551234,%-15s#\r+++' 123)
plug_in first.txt
start --com1=tty:"$WORK/modem"
wait_for "║JOHN           │5551234"
page_with_f9 JOHN 123
wait_file_holds first.txt "+++"
[ "$(cat "$WORK/first.txt")" = $'\r'"$expected" ] || fail "the device got: $(file_text first.txt)"

unplug
page_with_f9 JOHN 123
wait_for "COM1: ${#expected} characters dropped, the device is gone (tty:"
keys Home
wait_gone "characters dropped"

plug_in second.txt
wait_until holds_device || fail "pagedial did not open the device that came back"
page_with_f9 JOHN 123
wait_file_holds second.txt "+++"
[ "$(cat "$WORK/second.txt")" = "$expected" ] || fail "the device got: $(file_text second.txt)"
keys Escape
ended 0
grep -q "it came back; ${#expected} sent while it was away were dropped" "$WORK/stderr.txt" ||
  fail "the report after the run: $(cat "$WORK/stderr.txt")"
pass
