# A network serial server (ser2net, in front of a pty pair of socat's) that restarts: the page
# sent while it is away is told at once over the bottom row, and once it is back pagedial is
# connected again and the next page reaches the serial line behind it. The call log tells the
# dropped page from the others.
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
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 1 123 >"$WORK/PHONE.DAT"
expected=$(printf 'ATDT5551234,%-15s#\r+++' 123)
server_up
start --com1=tcp:127.0.0.1:"$port"
wait_for "║JOHN           │5551234"
page_with_f9 JOHN 123
wait_file_holds line.txt "+++"
[ "$(cat "$WORK/line.txt")" = $'\r'"$expected" ] || fail "the line got: $(file_text line.txt)"

kill "$server"
wait "$server" 2>/dev/null || true
gone() { ! connected; }
wait_until gone || fail "the connection outlived the server"
page_with_f9 JOHN 123
wait_for "COM1: ${#expected} characters dropped, no peer is connected (tcp:127.0.0.1:$port)"
keys Home  # the next key takes the notice away
wait_gone "characters dropped"

server_up
listened=$EPOCHREALTIME
wait_until connected || fail "pagedial did not connect to the server that came back"
echo "connected again $(awk -v from="$listened" -v to="$EPOCHREALTIME" \
  'BEGIN { printf "%.2f", to - from }') s after the server listened (tries at most 1 s apart)"
page_with_f9 JOHN 123
both_pages() { [ "$(cat "$WORK/line.txt")" = $'\r'"$expected$expected" ]; }
wait_until both_pages || fail "after the restart the line got: $(file_text line.txt)"
keys Escape
ended 0
# ser2net, told to end, drops the connection a moment before it stops listening: a loaded machine
# can let pagedial in once more then, and the report counts that return too.
grep -qE "came back( [0-9]+ times)?; ${#expected} sent while it was away were dropped" \
  "$WORK/stderr.txt" ||
  fail "the report after the run: $(cat "$WORK/stderr.txt")"
# The call log tells which page never reached the line.
[ "$(grep -c "no reply; ${#expected} of the characters sent were dropped\$" "$WORK/calls.log")" = 1 ] ||
  fail "calls.log holds: $(cat "$WORK/calls.log")"
pass
