# The gateway and an editor share a modem behind a network serial server (ser2net, one client at
# a time): a page sent by SNPP goes out while the editor sits in its list; F9 while the gateway's
# call holds the server names it and goes out after it; a page sent while the editor's call holds
# the server waits its turn and goes out after it. A gateway whose page finds the server held by
# another client, or refusing, answers 554 saying so once --wait is over, and no call is made.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/turns_lib.sh"
need ser2net perl
perl -MNet::SNPP -e 1 2>/dev/null || fail "Net::SNPP is missing (make test installs libnet-snpp-perl)"
[ -x "${HOLD_PORT:-}" ] || fail "HOLD_PORT names no program (ctest sets it to hold_port)"
server=
gateway=
other=
holder=
# A failed test ends the gateway at once, and so its page (told to hang up at its death) and the
# SNPP client waiting for it: stopped by SIGTERM it would let the page's call end, and a page
# waiting for the server killed here waits --wait (300 s), holding the test's output open.
trap 'kill $server $other $holder 2>/dev/null; [ -n "$gateway" ] && kill -KILL "$gateway" 2>/dev/null
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null; cleanup' EXIT
# A command that fails outside an if ends the script (set -e): it says which, not silently.
trap 'echo "FAIL ($TEST_NAME): line $LINENO ended the test with exit code $?" >&2' ERR

clients() {
  awk -v port="$(printf '%04X' "$port")" \
    'NR > 1 { split($3, remote, ":"); if (remote[2] == port && $4 == "01") n++ } END { print n + 0 }' \
    /proc/net/tcp
}
no_client() { [ "$(clients)" = 0 ]; }
one_client() { [ "$(clients)" = 1 ]; }
server_listens() {
  awk -v port="$(printf '%04X' "$port")" \
    'NR > 1 { split($2, local, ":"); if (local[2] == port && $4 == "0A") found = 1 } END { exit !found }' \
    /proc/net/tcp
}
on_line() {
  local expected
  expected=$(for call in "$@"; do printf 'ATDT5551234,%-15s#\n+++\n' "$call"; done)
  [ "$(cat "$WORK/line.txt" 2>/dev/null)" = "$expected" ]
}
f9_page() {
  keys F9
  wait_for "Number to send"
  keys Enter
}
# gateway_up SETTING...: the gateway in the program's folder, its log in serve.txt.
gateway_up() {
  : >"$WORK/serve.txt"
  (cd "$WORK" && exec "$BIN" serve --listen=127.0.0.1:0 "$@" </dev/null >serve.out 2>serve.txt) &
  gateway=$!
  wait_file_holds serve.txt "listening on 127.0.0.1:"
  snpp_port=$(grep -o 'listening on 127.0.0.1:[0-9]*' "$WORK/serve.txt" | head -n 1 | cut -d: -f2)
}
gateway_down() {
  kill -TERM "$gateway"
  wait "$gateway" 2>/dev/null || true
  gateway=
}
# net_snpp DIGITS: a page to JOHN by Net::SNPP; prints the SEND reply's code and its text.
net_snpp() {
  timeout 90 perl -MNet::SNPP -e '
    my $s = Net::SNPP->new("127.0.0.1", Port => $ARGV[0], Timeout => 80) or die "no connection\n";
    $s->send(Pager => "JOHN", Message => $ARGV[1]);
    print $s->code, " ", $s->message;
    $s->quit;' "$snpp_port" "$1"
}

modem_answers
coproc holding { exec "$HOLD_PORT"; }
holder=$holding_PID
port=
read -r -t "$DEADLINE_SECONDS" port <&"${holding[0]}" || fail "no port could be held"
export PAGEDIAL_COM1="tcp:127.0.0.1:$port"
ser2net -n -u -P "$WORK/ser2net.pid" \
  -C "127.0.0.1,$port:raw:0:$(readlink "$WORK/ttyS0"):1200 NONE 1STOPBIT 8DATABITS LOCAL" \
  >"$WORK/ser2net.txt" 2>&1 &
server=$!
wait_until server_listens || fail "ser2net does not listen on $port: $(cat "$WORK/ser2net.txt")"

start
wait_for "║JOHN           │5551234"
wait_until no_client || fail "the editor stays connected after its start-up"
gateway_up

# A page by SNPP while the editor sits in its list.
reply=$(net_snpp 11)
[[ $reply == 250* ]] || fail "SEND was answered: $reply; the gateway: $(cat "$WORK/serve.txt")"
on_line 11 || fail "the line carried: $(cat "$WORK/line.txt")"

# The gateway's call of some fourteen seconds holds the server: F9 names it, and goes out after.
net_snpp ,,,, >"$WORK/reply.long" &
client=$!
wait_until one_client || fail "the gateway's page never connected"
f9_page
# The gateway's child is the page's process. Each stat file is read on its own: the processes of
# the tests beside this one come and go, and awk (mawk) ends at the first file that has gone.
page_pid=
page_found() {
  local stat pid comm state ppid rest
  for stat in /proc/[0-9]*/stat; do
    read -r pid comm state ppid rest 2>/dev/null <"$stat" || continue
    [ "$ppid" = "$gateway" ] && page_pid=$pid && return 0
  done
  return 1
}
wait_until page_found || fail "the gateway runs no page"
# Run as /proc/self/exe, the page is named as the program, not "exe".
wait_for "COM1 is in use (process $page_pid, pagedial)"
shows "): the page waits up to 300 s for it" || fail "the notice does not say it waits"
DEADLINE_SECONDS=40 wait_for "COM1 is free now: the page goes out"
wait "$client" || fail "the client: exit code $?"
[[ $(cat "$WORK/reply.long") == 250* ]] || fail "the long SEND was answered: $(cat "$WORK/reply.long")"
wait_until on_line 11 ,,,, 123 || fail "the line carried: $(cat "$WORK/line.txt")"

# The editor's call holds the server when a page comes by SNPP: the page waits its turn.
wait_until no_client || fail "the editor stays connected after its call"
f9_page
wait_until one_client || fail "the editor's call never connected"
reply=$(net_snpp 22)
[[ $reply == 250* ]] || fail "SEND behind the editor's call was answered: $reply"
on_line 11 ,,,, 123 123 22 || fail "the line carried: $(cat "$WORK/line.txt")"
gateway_down

# Another client holds the server: the gateway's page waits two seconds and is refused.
gateway_up --wait=2
wait_until no_client || fail "a client stays connected"
socat -u TCP:127.0.0.1:"$port" OPEN:"$WORK/other.txt",creat &
other=$!
wait_until one_client || fail "the other client did not connect"
reply=$(net_snpp 33)
[[ $reply == 554*"Port already in use"*"(process $other, socat); waited 2 s for its turn"* ]] ||
  fail "SEND with another client on the server was answered: $reply"
kill "$other"
wait "$other" 2>/dev/null || true
other=

# The server is gone: the page is refused once its two seconds of tries are over.
kill "$server"
wait "$server" 2>/dev/null || true
server=
reply=$(net_snpp 44)
[[ $reply == 554*"Connection refused; tried for 2 s"* ]] || fail "SEND with the server gone was answered: $reply"
on_line 11 ,,,, 123 123 22 || fail "the line carried: $(cat "$WORK/line.txt")"
gateway_down
keys Escape
ended 0
pass
