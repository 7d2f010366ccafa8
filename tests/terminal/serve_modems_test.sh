# pagedial serve with two modems, on COM1 and COM2 (ptys made by socat, a pager's modem behind
# each): two pages sent at once go out side by side, one on each modem, a modem that another
# program holds is passed over for the free one, and a page that finds both held waits its turn
# and fails when the wait is over; while the gateway's own call is under way on one and another
# program holds the other, a page waits for that call.
source "$(dirname "$0")/lib.sh"
need socat perl
perl -MNet::SNPP -e 1 2>/dev/null || fail "Net::SNPP is missing (make test installs libnet-snpp-perl)"

printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 0 123 MARY 5559876 0 456 >"$WORK/PHONE.DAT"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; cleanup' EXIT
for n in 0 1; do
  : >"$WORK/line$n.txt"
  PEER_LOG="$WORK/line$n.txt" socat pty,raw,echo=0,link="$WORK/ttyS$n" \
    EXEC:"bash $(dirname "$0")/pager_modem_peer.sh ''" 2>"$WORK/socat$n.txt" &
  pids+=($!)
  wait_file "ttyS$n"
done
(cd "$WORK" && exec "$BIN" serve --listen=127.0.0.1:0 --com1=tty:"$WORK/ttyS0" \
  --com2=tty:"$WORK/ttyS1" --wait=2 </dev/null >serve.out 2>stderr.txt) &
pids+=($!)
wait_file_holds stderr.txt "listening on 127.0.0.1:"
port=$(grep -o 'listening on 127.0.0.1:[0-9]*' "$WORK/stderr.txt" | head -n 1 | cut -d: -f2)

# net_snpp NAME DIGITS: a page by Net::SNPP; prints the SEND reply's code and its text.
net_snpp() {
  timeout 60 perl -MNet::SNPP -e '
    my $s = Net::SNPP->new("127.0.0.1", Port => $ARGV[0], Timeout => 50) or die "no connection\n";
    $s->send(Pager => $ARGV[1], Message => $ARGV[2]);
    print $s->code, " ", $s->message;
    $s->quit;' "$port" "$1" "$2"
}
dials() { grep -c ATD "$WORK/line$1.txt" || true; }

# Two clients at once: each page on its own modem, both calls under way before either ends.
net_snpp JOHN 11 >"$WORK/reply.a" &
a=$!
net_snpp MARY 22 >"$WORK/reply.b" &
b=$!
wait "$a" || fail "the first client: exit code $?"
wait "$b" || fail "the second client: exit code $?"
for r in a b; do
  [[ $(cat "$WORK/reply.$r") == 250* ]] || fail "SEND $r was answered: $(cat "$WORK/reply.$r")"
done
[ "$(dials 0)" = 1 ] && [ "$(dials 1)" = 1 ] ||
  fail "dials on COM1's modem: $(cat "$WORK/line0.txt"); on COM2's: $(cat "$WORK/line1.txt")"
second_start=$(grep -n ': calling' "$WORK/stderr.txt" | sed -n 2p | cut -d: -f1)
first_end=$(grep -n ': 250 ' "$WORK/stderr.txt" | head -n 1 | cut -d: -f1)
[ -n "$second_start" ] && [ -n "$first_end" ] && [ "$second_start" -lt "$first_end" ] ||
  fail "the calls did not overlap"
grep -q "on tty:$WORK/ttyS1 (COM2's line): calling" "$WORK/stderr.txt" ||
  fail "no page went to COM2's modem"
# Each call's line names the modem's device, on the port modem.dat names.
grep -q "COM1 tty:$WORK/ttyS0 \"JOHN\"\|COM1 tty:$WORK/ttyS0 \"MARY\"" "$WORK/calls.log" &&
  grep -q "COM1 tty:$WORK/ttyS1 " "$WORK/calls.log" || fail "calls.log holds: $(cat "$WORK/calls.log")"

# COM1's device held by another program (its UUCP lock naming a live process, this shell): the
# page goes to COM2's modem; once it lets go, COM1's is the first free again.
printf '%10d\n' $$ >"$PAGEDIAL_LOCK_FOLDER/LCK..ttyS0"
reply=$(net_snpp JOHN 33)
[[ $reply == 250* ]] || fail "SEND with COM1 held was answered: $reply"
[ "$(dials 0)" = 1 ] && grep -q ATDT555123433 "$WORK/line1.txt" ||
  fail "with COM1 held: COM1's modem: $(cat "$WORK/line0.txt"); COM2's: $(cat "$WORK/line1.txt")"
rm "$PAGEDIAL_LOCK_FOLDER/LCK..ttyS0"
reply=$(net_snpp JOHN 44)
[[ $reply == 250* ]] || fail "SEND with both free was answered: $reply"
grep -q ATDT555123444 "$WORK/line0.txt" || fail "COM1's modem: $(cat "$WORK/line0.txt")"

# COM2's device held by another program while the gateway's own call is under way on COM1: the
# second page of one SEND waits for that call to end and goes out on COM1, never queueing behind
# the holder of COM2.
printf '%10d\n' $$ >"$PAGEDIAL_LOCK_FOLDER/LCK..ttyS1"
dials_before=$(dials 1)
timeout 60 perl -MNet::SNPP -e '
  my $s = Net::SNPP->new("127.0.0.1", Port => $ARGV[0], Timeout => 50) or die "no connection\n";
  $s->send(Pager => ["JOHN", "MARY"], Message => "66");
  print $s->code, " ", $s->message;
  $s->quit;' "$port" >"$WORK/reply.c" || fail "the client of two pagers: exit code $?"
[[ $(cat "$WORK/reply.c") == 250* ]] || fail "SEND with COM2 held was answered: $(cat "$WORK/reply.c")"
grep -q ATDT555123466 "$WORK/line0.txt" && grep -q ATDT555987666 "$WORK/line0.txt" ||
  fail "COM1's modem: $(cat "$WORK/line0.txt")"
[ "$(dials 1)" = "$dials_before" ] || fail "COM2's modem was dialled: $(cat "$WORK/line1.txt")"
mary_start=$(grep -n '"MARY" on .*: calling' "$WORK/stderr.txt" | tail -n 1 | cut -d: -f1)
john_end=$(grep -n '"JOHN": 250 .*ATDT555123466' "$WORK/stderr.txt" | tail -n 1 | cut -d: -f1)
[ -n "$mary_start" ] && [ -n "$john_end" ] && [ "$john_end" -lt "$mary_start" ] ||
  fail "the second page did not wait for the first call to end"
grep -q "\"MARY\" on tty:$WORK/ttyS0 (COM1's line): calling" "$WORK/stderr.txt" ||
  fail "the second page did not go to COM1's modem"
rm "$PAGEDIAL_LOCK_FOLDER/LCK..ttyS1"

# Both held by others: the page waits its turn at the first, as pagedial page does, and when the
# wait is over the client hears that it never went out.
printf '%10d\n' $$ >"$PAGEDIAL_LOCK_FOLDER/LCK..ttyS0"
printf '%10d\n' $$ >"$PAGEDIAL_LOCK_FOLDER/LCK..ttyS1"
calls_before=$(wc -l <"$WORK/calls.log")
reply=$(net_snpp JOHN 55)
[[ $reply == 554*"waited 2 s for its turn"* ]] || fail "SEND with both held was answered: $reply"
[ "$(wc -l <"$WORK/calls.log")" = "$calls_before" ] || fail "a call was logged: $(tail -n 1 "$WORK/calls.log")"
! grep -q ATDT555123455 "$WORK/line0.txt" "$WORK/line1.txt" || fail "the page went out"
[ -z "$(ls "$WORK/pagedial.spool")" ] || fail "the spool holds: $(ls "$WORK/pagedial.spool")"
pass
