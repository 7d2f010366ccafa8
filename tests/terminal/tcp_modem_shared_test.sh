# A modem behind a network serial server (ser2net, which takes one client at a time and tells a
# second "Port already in use" before closing it), shared by an editor and pages: the editor is
# connected only for its start-up and its calls, so a page goes out while it sits in its list; F9
# while a page holds the server names the page and goes out once it has ended; another client
# holding the server makes a page wait and then exit 75 naming it, and F9 wait until it leaves;
# with the server gone a page exits 75 saying the connection was refused, and F9 goes out once
# the server is back. Every call on the line is whole, one after another.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/turns_lib.sh"
need ser2net
[ -x "${HOLD_PORT:-}" ] || fail "HOLD_PORT names no program (ctest sets it to hold_port)"
server=
other=
holder=
trap 'kill $server $other $holder 2>/dev/null; [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null; cleanup' EXIT

# clients: how many connections to the server's port there are, seen from the clients' side.
clients() {
  awk -v port="$(printf '%04X' "$port")" \
    'NR > 1 { split($3, remote, ":"); if (remote[2] == port && $4 == "01") n++ } END { print n + 0 }' \
    /proc/net/tcp
}
no_client() { [ "$(clients)" = 0 ]; }
server_listens() {
  awk -v port="$(printf '%04X' "$port")" \
    'NR > 1 { split($2, local, ":"); if (local[2] == port && $4 == "0A") found = 1 } END { exit !found }' \
    /proc/net/tcp
}
server_up() {
  ser2net -n -u -P "$WORK/ser2net.pid" \
    -C "127.0.0.1,$port:raw:0:$(readlink "$WORK/ttyS0"):1200 NONE 1STOPBIT 8DATABITS LOCAL" \
    >>"$WORK/ser2net.txt" 2>&1 &
  server=$!
  wait_until server_listens || fail "ser2net does not listen on $port: $(cat "$WORK/ser2net.txt")"
}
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

modem_answers
coproc holding { exec "$HOLD_PORT"; }
holder=$holding_PID
port=
read -r -t "$DEADLINE_SECONDS" port <&"${holding[0]}" || fail "no port could be held"
export PAGEDIAL_COM1="tcp:127.0.0.1:$port"
server_up

start
wait_for "║JOHN           │5551234"
# The editor lets the server go after its start-up: a page goes out while it stays open.
wait_until no_client || fail "the editor stays connected after its start-up"
page_in_background open root JOHN --digits=01
went_out open
exists after.stty && fail "the editor ended"
on_line 01 || fail "the line carried: $(cat "$WORK/line.txt")"
grep -q "COM1 tcp:127.0.0.1:$port \"JOHN\" \"ATDT5551234,01 *#\" +++ after .*: NO CARRIER" \
  "$WORK/out.open" || fail "the page said: $(cat "$WORK/out.open")"

# A page of some fourteen seconds holds the server; F9 meanwhile names it and waits.
page_in_background long root JOHN --digits=,,,,
long=$(cat "$WORK/pid.long")
long_connected() { has_ticket long && [ "$(clients)" = 1 ]; }
wait_until long_connected || fail "the long page never connected"
f9_page
wait_for "COM1 is in use (process $long, pagedial): the page waits up to 300 s for it"
DEADLINE_SECONDS=40 went_out long
wait_for "COM1 is free now: the page goes out"
wait_until on_line 01 ,,,, 123 || fail "the line carried: $(cat "$WORK/line.txt")"
wait_gone "Dialing JOHN"
wait_until no_client || fail "the editor stays connected after its call"

# Another client holds the server: a page waits for it and then fails, naming it.
socat -u TCP:127.0.0.1:"$port" OPEN:"$WORK/other.txt",creat &
other=$!
one_client() { [ "$(clients)" = 1 ]; }
wait_until one_client || fail "the other client did not connect"
scripted 75 page JOHN --wait=1
grep -qF "pagedial: COM1: 127.0.0.1:$port closed the connection at once, saying \"Port already in use\"; it is in use by another client (process $other, socat); waited 1 s for its turn" \
  "$WORK/err.txt" || fail "the page said: $(cat "$WORK/err.txt")"
f9_page
wait_for "COM1 is in use (process $other, socat): the page waits up to 300 s for it"
kill "$other"
wait "$other" 2>/dev/null || true
other=
wait_for "COM1 is free now: the page goes out"
wait_until on_line 01 ,,,, 123 123 || fail "the line carried: $(cat "$WORK/line.txt")"
wait_gone "Dialing JOHN"

# The server is gone: a page fails at once with --wait=0, and F9 goes out once it is back.
wait_until no_client || fail "the editor stays connected after its call"
kill "$server"
wait "$server" 2>/dev/null || true
server=
server_gone() { ! server_listens; }
wait_until server_gone || fail "ser2net did not stop listening"
scripted 75 page JOHN --wait=0
grep -qF "pagedial: COM1: cannot connect to 127.0.0.1:$port: Connection refused" "$WORK/err.txt" ||
  fail "the page said: $(cat "$WORK/err.txt")"
scripted 75 page JOHN --wait=1
grep -qF "Connection refused; tried for 1 s" "$WORK/err.txt" ||
  fail "the page said: $(cat "$WORK/err.txt")"
f9_page
wait_for "COM1: Connection refused: the page waits up to 300 s for it"
server_up
wait_for "COM1 is free now: the page goes out"
wait_until on_line 01 ,,,, 123 123 123 || fail "the line carried: $(cat "$WORK/line.txt")"
# Each call heard its modem's reply: the editor's three are logged once their reply time is over.
all_answered() { [ "$(grep -c 'NO CARRIER$' "$WORK/calls.log")" = 5 ]; }
wait_until all_answered || fail "calls.log holds: $(cat "$WORK/calls.log")"
keys Escape
ended 0
pass
