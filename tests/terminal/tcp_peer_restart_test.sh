# A network serial peer (socat listening on TCP) that restarts: the page sent while it is away
# is told at once over the bottom row, and once it is back the next page reaches it.
source "$(dirname "$0")/lib.sh"

command -v socat >/dev/null || fail "socat is missing (tools/install-deps installs it)"
peer=
trap 'kill "$peer" 2>/dev/null || true; cleanup' EXIT

# tcp_state PORT STATE: a socket on this local port is in STATE (0A listening, 01 connected).
tcp_state() {
  awk -v port="$(printf '%04X' "$1")" -v state="$2" \
    'NR > 1 { split($2, local, ":"); if (local[2] == port && $4 == state) found = 1 }
     END { exit !found }' /proc/net/tcp
}
listening() { tcp_state "$port" 0A; }
connected() { tcp_state "$port" 01; }
# peer_up FILE: a peer on the port that writes what it receives to FILE.
peer_up() {
  socat -u TCP-LISTEN:"$port",reuseaddr,bind=127.0.0.1 OPEN:"$WORK/$1",creat,append &
  peer=$!
  wait_until listening || fail "socat does not listen on $port"
}
page() {
  keys F9
  wait_for "Number to send 123"
  keys Enter
  wait_for "Dialing JOHN"
  wait_gone "Dialing JOHN"
}

# A port below the ephemeral range, free now.
port=$((20000 + $$ % 5000))
while tcp_state "$port" 0A || tcp_state "$port" 01; do port=$((port + 1)); done
printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 1 123 >"$WORK/PHONE.DAT"
expected=$(printf 'ATDT5551234,%-15s#\r+++' 123)
peer_up first.txt
start --com1=tcp:127.0.0.1:"$port"
wait_for "║JOHN           │5551234"
page
wait_file_holds first.txt "+++"
[ "$(cat "$WORK/first.txt")" = $'\r'"$expected" ] || fail "the first peer got: $(file_text first.txt)"

kill "$peer"
wait "$peer" 2>/dev/null || true
wait_until eval '! connected' || fail "the connection outlived the peer"
page
wait_for "COM1 tcp:127.0.0.1:$port: ${#expected} characters dropped, no peer is connected"
keys Home  # the next key takes the notice away
wait_gone "characters dropped"

peer_up second.txt
wait_until connected || fail "pagedial did not connect to the peer that came back"
page
wait_file_holds second.txt "+++"
[ "$(cat "$WORK/second.txt")" = "$expected" ] || fail "the second peer got: $(file_text second.txt)"
keys Escape
ended 0
grep -q "came back; ${#expected} sent while it was away were dropped" "$WORK/stderr.txt" ||
  fail "the report after the run: $(cat "$WORK/stderr.txt")"
pass
