# A network serial server (ser2net, in front of a pty pair of socat's) that stops during a call:
# what the call still sends is dropped, told at once over the bottom row, and the call log and
# the report after the run say so; the connection is not taken up again halfway through the
# call. A page sent while the server is away waits for it and goes out whole once it is back.
source "$(dirname "$0")/lib.sh"

need socat ser2net
[ -x "${HOLD_PORT:-}" ] || fail "HOLD_PORT names no program (ctest sets it to hold_port)"
pair=
reader=
server=
holder=
trap 'kill $server $reader $pair $holder 2>/dev/null || true; wait || true; cleanup' EXIT

# sockets STATE: the inodes of the sockets on the server's port in STATE (0A listening, 01
# connected).
sockets() {
  awk -v port="$(printf '%04X' "$port")" -v state="$1" \
    'NR > 1 { split($2, local, ":"); if (local[2] == port && $4 == state) print $10 }' /proc/net/tcp
}
connected() { [ -n "$(sockets 01)" ]; }
# The server started last listens on the port: the listening socket is one of its own.
server_listens() {
  local inode
  for inode in $(sockets 0A); do
    ls -l /proc/"$server"/fd 2>/dev/null | grep -qF "socket:[$inode]" && return 0
  done
  return 1
}
server_listens_or_ended() { server_listens || ! kill -0 "$server" 2>/dev/null; }
server_up() {
  ser2net -n -u -P "$WORK/ser2net.pid" \
    -C "127.0.0.1,$port:raw:0:$(readlink "$WORK/serial"):1200 NONE 1STOPBIT 8DATABITS LOCAL" \
    >>"$WORK/ser2net.txt" 2>&1 &
  server=$!
  wait_until server_listens_or_ended && server_listens ||
    fail "ser2net does not listen on $port: $(cat "$WORK/ser2net.txt")"
}

# The serial line behind the server: what reaches its far end goes to line.txt.
socat PTY,link="$WORK/serial",rawer PTY,link="$WORK/far",rawer &
pair=$!
wait_file serial
wait_file far
cat "$WORK/far" >"$WORK/line.txt" &
reader=$!
# The server's port, chosen by the system and held for the whole test, so that nothing else takes
# it while the server is away.
coproc holding { exec "$HOLD_PORT"; }
holder=$holding_PID
port=
read -r -t "$DEADLINE_SECONDS" port <&"${holding[0]}" || fail "no port could be held"

printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 1 123 MARY 5559876 4 456 >"$WORK/PHONE.DAT"
john=$(printf 'ATDT5551234,%-15s#\r+++' 123)
mary=$(printf 'ATDT5559876,,%-15s#\r' 456)
server_up
start --com1=tcp:127.0.0.1:"$port"
wait_for "║JOHN           │5551234"
page_with_f9 JOHN 123
wait_file_holds line.txt "+++"
[ "$(cat "$WORK/line.txt")" = $'\r'"$john" ] || fail "the line got: $(file_text line.txt)"

# MARY's call waits eight seconds before its +++: the server stops meanwhile.
keys Down
keys F9
wait_for "Number to send 456"
keys Enter
wait_file_holds line.txt "5559876,,456"
dialled() { [ "$(cat "$WORK/line.txt")" = $'\r'"$john$mary" ]; }
wait_until dialled || fail "the line got: $(file_text line.txt)"
kill "$server"
wait "$server" 2>/dev/null || true
gone() { ! connected; }
wait_until gone || fail "the connection outlived the server"
wait_for "COM1: 3 characters dropped, no peer is connected (tcp:127.0.0.1:$port)"
wait_gone "Dialing MARY"
keys Up  # the next key takes the notice away
wait_gone "characters dropped"
mary_logged() { grep -q '"MARY"' "$WORK/calls.log"; }
wait_until mary_logged || fail "calls.log holds: $(cat "$WORK/calls.log")"

# Once that call's reply time is over, a page while the server is away waits for it, and goes out
# once it is back.
keys F9
wait_for "Number to send 123"
keys Enter
wait_for "COM1: Connection refused: the page waits up to 300 s for it"
server_up
wait_for "COM1 is free now: the page goes out"
all_pages() { [ "$(cat "$WORK/line.txt")" = $'\r'"$john$mary$john" ]; }
wait_until all_pages || fail "after the restart the line got: $(file_text line.txt)"
logged() { [ "$(grep -c '+++ after' "$WORK/calls.log")" = 3 ]; }
wait_until logged || fail "calls.log holds: $(cat "$WORK/calls.log")"
keys Escape
ended 0
grep -qF "COM1 tcp:127.0.0.1:$port: the peer closed the connection after $((1 + ${#john} + ${#mary})) characters were sent; 3 sent afterwards were dropped" \
  "$WORK/stderr.txt" || fail "the report after the run: $(cat "$WORK/stderr.txt")"
# The call log tells which call lost its +++ with the server.
grep -q '"MARY" .*: no reply; 3 of the characters sent were dropped; the device went away during the call$' \
  "$WORK/calls.log" || fail "calls.log holds: $(cat "$WORK/calls.log")"
[ "$(grep -c 'dropped' "$WORK/calls.log")" = 1 ] || fail "calls.log holds: $(cat "$WORK/calls.log")"
pass
