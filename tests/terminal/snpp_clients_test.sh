# pagedial serve with two SNPP clients Debian packages: Perl's Net::SNPP and sendpage. COM1 is a
# pty (made by socat) with a pager's modem on its far end; a page from either client is the call
# pagedial page makes, and the SEND reply says how it went.
source "$(dirname "$0")/lib.sh"
need socat sendpage perl
perl -MNet::SNPP -e 1 2>/dev/null || fail "Net::SNPP is missing (make test installs libnet-snpp-perl)"

printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 0 123 >"$WORK/PHONE.DAT"
peer_pid=
gateway_pid=
trap '[ -n "$gateway_pid" ] && kill "$gateway_pid" 2>/dev/null
      [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null; cleanup' EXIT

# modem_is PEER: a fresh pty for COM1 with the socat address PEER behind it.
modem_is() {
  if [ -n "$peer_pid" ]; then
    kill "$peer_pid" 2>/dev/null || true
    wait "$peer_pid" 2>/dev/null || true
  fi
  rm -f "$WORK/ttyS0"
  socat pty,raw,echo=0,link="$WORK/ttyS0" "$1" 2>"$WORK/socat.txt" &
  peer_pid=$!
  wait_file ttyS0
}
# modem_answers REPLY: the peer answers REPLY to a dial.
modem_answers() { modem_is EXEC:"bash $(dirname "$0")/pager_modem_peer.sh '$1'"; }

# The call log's last line without its date and time, its +++ time as "T".
last_call() { tail -n 1 "$WORK/calls.log" | cut -c21- | sed -E 's/after [0-9]+\.[0-9] s/after T s/'; }
calls() { [ -e "$WORK/calls.log" ] && wc -l <"$WORK/calls.log" || echo 0; }
has_calls() { [ "$(calls)" -ge "$1" ]; }

modem_answers ""
(cd "$WORK" && timeout 60 "$BIN" page JOHN --digits=77 --com1=tty:"$WORK/ttyS0" \
  </dev/null >out.txt 2>err.txt) || fail "pagedial page: exit code $?: $(cat "$WORK/err.txt")"
from_script=$(last_call)

(cd "$WORK" && exec "$BIN" serve --listen=127.0.0.1:0 --com1=tty:"$WORK/ttyS0" \
  </dev/null >serve.out 2>stderr.txt) &
gateway_pid=$!
wait_file_holds stderr.txt "listening on 127.0.0.1:"
port=$(grep -o 'listening on 127.0.0.1:[0-9]*' "$WORK/stderr.txt" | head -n 1 | cut -d: -f2)

# net_snpp DIGITS: Net::SNPP's page; prints the SEND reply's code and its text.
net_snpp() {
  timeout 60 perl -MNet::SNPP -e '
    my $s = Net::SNPP->new("127.0.0.1", Port => $ARGV[0], Timeout => 50) or die "no connection\n";
    $s->send(Pager => "john", Message => $ARGV[1]);
    print $s->code, " ", $s->message;
    $s->quit;' "$port" "$1"
}

reply=$(net_snpp 77)
[[ $reply == 250* ]] || fail "Net::SNPP's SEND was answered: $reply"
[ "$(calls)" = 2 ] || fail "calls.log holds: $(cat "$WORK/calls.log")"
[ "$(last_call)" = "$from_script" ] || fail "Net::SNPP's call: $(last_call); pagedial page's: $from_script"

code=0
timeout 60 sendpage -h "127.0.0.1:$port" -p JOHN 77 >"$WORK/sendpage.txt" 2>&1 || code=$?
[ "$code" = 0 ] || fail "sendpage: exit code $code: $(cat "$WORK/sendpage.txt")"
[ "$(calls)" = 3 ] || fail "calls.log holds: $(cat "$WORK/calls.log")"
[ "$(last_call)" = "$from_script" ] || fail "sendpage's call: $(last_call); pagedial page's: $from_script"
# sendpage tells the request id the pager's reply gave, which names the page in the log.
id=$(sed -n 's/.*request id is \([0-9][0-9]*\) for host.*/\1/p' "$WORK/sendpage.txt")
[ -n "$id" ] || fail "sendpage found no request id: $(cat "$WORK/sendpage.txt")"
grep -q "page $id to \"JOHN\": 250 " "$WORK/stderr.txt" || fail "no page $id went out in the log"

# A busy line: both clients hear the failure and what the modem said.
modem_answers BUSY
reply=$(net_snpp 5)
[[ $reply == 554*BUSY* ]] || fail "Net::SNPP's SEND on a busy line was answered: $reply"
code=0
timeout 60 sendpage -h "127.0.0.1:$port" -p JOHN 6 >"$WORK/sendpage.txt" 2>&1 || code=$?
[ "$code" != 0 ] || fail "sendpage on a busy line: exit code 0: $(cat "$WORK/sendpage.txt")"
grep -q BUSY "$WORK/sendpage.txt" || fail "sendpage on a busy line said: $(cat "$WORK/sendpage.txt")"
[ "$(calls)" = 5 ] || fail "calls.log holds: $(cat "$WORK/calls.log")"

# A modem that says nothing, not even the echo: the call is made, and both clients hear it failed.
modem_is SYSTEM:"cat >/dev/null"
reply=$(net_snpp 8)
[[ $reply == 554*"nothing came back"* ]] || fail "Net::SNPP's SEND to a silent modem was answered: $reply"
code=0
timeout 60 sendpage -h "127.0.0.1:$port" -p JOHN 9 >"$WORK/sendpage.txt" 2>&1 || code=$?
[ "$code" != 0 ] || fail "sendpage to a silent modem: exit code 0: $(cat "$WORK/sendpage.txt")"
grep -q "nothing came back" "$WORK/sendpage.txt" || fail "sendpage to a silent modem said: $(cat "$WORK/sendpage.txt")"
[ "$(calls)" = 7 ] || fail "calls.log holds: $(cat "$WORK/calls.log")"
[[ $(last_call) == *'"ATDT55512349 '*"no reply"* ]] || fail "the silent modem's call: $(last_call)"
[ -z "$(ls "$WORK/pagedial.spool")" ] || fail "the spool holds: $(ls "$WORK/pagedial.spool")"
pass
