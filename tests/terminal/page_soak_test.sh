# Soak of the scripted side: rounds of pages, one to four at once and at times with an editor
# open or clients of the gateway (pagedial serve) sending pages, all on one modem (a pty whose far
# end, tests/terminal/soak_modem_peer.py, answers each call as its digits say: it goes out, BUSY,
# NO DIALTONE, silence, or the modem vanishes mid-call and comes back). After every round: each
# page ended; its call is on the line once or, when it found no modem or the device held, not at
# all; its exit code, the line it printed, its line in the call log and its one line in the system
# log (a socket of the test's own) say what the line did; each gateway client heard 250 only for
# a call that went out; the editor's calls are all there; no lock is left.
# The first round is always an editor, four pages (BUSY, silence, a vanishing modem and one that
# goes out) and a gateway client, all begun before any call: each call goes out, those behind the
# vanishing modem too. SOAK_ROUNDS sets the rounds (1 by default; make soak runs 100), SOAK_SEED
# the seed; with KEEP_WORK=1 its folder stays, where trace.txt holds all the modem read and wrote.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/turns_lib.sh"
source "$(dirname "$0")/system_log_lib.sh"
need perl
perl -MNet::SNPP -e 1 2>/dev/null || fail "Net::SNPP is missing (make test installs libnet-snpp-perl)"

ROUNDS=${SOAK_ROUNDS:-1}
seed=${SOAK_SEED:-$$}
RANDOM=$seed
echo "SOAK_SEED=$seed, $ROUNDS rounds"
# The editor's calls have digits of their own, whose last one has the modem answer them.
EDITOR_DIGITS=999990
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 1 "$EDITOR_DIGITS" >"$WORK/PHONE.DAT"
: >"$WORK/line.txt"
chmod 0666 "$WORK/line.txt"
# The modem, brought back each time it vanishes, until the soak ends.
(
  while [ ! -e "$WORK/stop" ]; do
    PEER_LOG="$WORK/line.txt" PEER_TRACE="$WORK/trace.txt" socat pty,raw,echo=0,perm=0666,link="$WORK/ttyS0" \
      EXEC:"python3 $(dirname "$0")/soak_modem_peer.py" 2>>"$WORK/socat.txt" &
    echo $! >"$WORK/socat.pid"
    wait $! || true
  done
) &
peer_pid=$!
gateway_pid=
stop_modem() {
  touch "$WORK/stop"
  kill "$peer_pid" 2>/dev/null || true
  [ -f "$WORK/socat.pid" ] && kill "$(cat "$WORK/socat.pid")" 2>/dev/null
  [ -n "$gateway_pid" ] && kill "$gateway_pid" 2>/dev/null
  cleanup
}
trap stop_modem EXIT
wait_file ttyS0
# The gateway, whose pages go out on the same modem; they log to the test's system log too.
(cd "$WORK" && with_own_log "$BIN" serve --listen=127.0.0.1:0 --wait=60 \
  </dev/null >serve.out 2>serve.txt) &
gateway_pid=$!
wait_file_holds serve.txt "listening on 127.0.0.1:"
port=$(grep -o 'listening on 127.0.0.1:[0-9]*' "$WORK/serve.txt" | head -n 1 | cut -d: -f2)

# What the line answers each way a call goes: the words the page prints after the +++, and its
# exit code.
declare -A WORDS=([answered]=": NO CARRIER" [busy]=": BUSY, NO CARRIER"
  [no-dialtone]=": NO DIALTONE, NO CARRIER" [silent]=": no reply")
declare -A CODE=([answered]=0 [busy]=5 [no-dialtone]=5 [silent]=6 [vanished]=5)

# calls_of DIGITS: how many calls the line carried with these digits.
calls_of() { grep -c "^$1 " "$WORK/line.txt" || true; }

# The priority of a page's line in the system log (user facility) for its exit code: info for a
# page that went out, an error for every failure here.
log_priority() { if [ "$1" = 0 ]; then echo 14; else echo 11; fi; }

# The pages' lines in the system log this round (round.log), and those holding a call with DIGITS.
page_lines() { grep -E '^<(8|9|1[0-5])>.* pagedial\[[0-9]+\]: ' "$WORK/round.log" || true; }
lines_with_call() { page_lines | grep -F "\"ATDT5551234,$1" || true; }

# check_system_log ID CODE: page ID has one line in the system log, at the priority of its exit
# code, saying that code, why it failed (the last line on its standard error) and the line it
# printed, as they are.
check_system_log() {
  local id=$1 code=$2 lines count text error= result expected
  lines=$(page_lines | grep -F " pagedial[$(cat "$WORK/pid.$id")]: " || true)
  count=$(grep -c . <<<"$lines" || true)
  [ "$count" = 1 ] || fail "page $id has $count lines in the system log: $(cat "$WORK/round.log")"
  [[ $lines == "<$(log_priority "$code")>"* ]] ||
    fail "page $id (exit $code) is in the system log at the wrong priority: $lines"
  result=$(head -n 1 "$WORK/out.$id")
  if [ "$code" != 0 ]; then
    error=$(tail -n 1 "$WORK/err.$id")
    error=${error#pagedial: }
  fi
  expected="page \"JOHN\": exit $code"
  [ -n "$error" ] && expected+=": $error"
  if [ -n "$result" ]; then
    if [ -n "$error" ]; then expected+="; $result"; else expected+=": $result"; fi
  fi
  text=${lines#*]: }
  [ "$text" = "$expected" ] || fail "page $id's line in the system log is: $text
not: $expected"
}

# check_gateway_page ID DIGITS: the gateway's client ID heard 250 only when its call went out,
# once, and the page's line in the system log and the call log say how it went.
check_gateway_page() {
  local id=$1 digits=$2 reply calls how code logged line
  exists "reply.$id" || fail "the gateway's client $id never heard the end of its page"
  reply=$(cat "$WORK/reply.$id")
  calls=$(calls_of "$digits")
  logged=$(grep -cF "\"ATDT5551234,$digits" "$WORK/calls.log" || true)
  case $calls in
  0)
    ((round > 1)) || fail "the gateway's page $id made no call in the first round: $reply"
    [[ $reply == 554* ]] || fail "the gateway's page $id made no call, yet its client heard: $reply"
    [ "$logged" = 0 ] || fail "the gateway's page $id made no call, but the call log has $logged"
    ;;
  1)
    how=$(grep "^$digits " "$WORK/line.txt" | cut -d' ' -f2)
    code=${CODE[$how]}
    if [ "$code" = 0 ]; then
      [[ $reply == 250* ]] || fail "the gateway's page $id went out, yet its client heard: $reply"
    else
      [[ $reply == 554* ]] || fail "the gateway's page $id ($how) was answered: $reply"
    fi
    [ "$logged" = 1 ] || fail "the gateway's page $id has $logged lines in the call log: $(cat "$WORK/calls.log")"
    line=$(lines_with_call "$digits")
    [ "$(grep -c . <<<"$line" || true)" = 1 ] ||
      fail "the gateway's page $id ($how) has these lines in the system log: $line"
    [[ $line == "<$(log_priority "$code")>"*" pagedial["*"]: page \"JOHN\": exit $code"[:\;]* ]] ||
      fail "the gateway's page $id ($how) is in the system log as: $line"
    # What the line did, as the system log says it, is what the call log says.
    grep -F "\"ATDT5551234,$digits" "$WORK/calls.log" | grep -qF -- "COM1 tty:${line#*COM1 tty:}" ||
      fail "the gateway's page $id is in the system log as: $line; in the call log as: $(cat "$WORK/calls.log")"
    ;;
  *) fail "the gateway's page $id's call went out $calls times: $(cat "$WORK/line.txt")" ;;
  esac
}

# snpp_in_background ID DIGITS: a client of the gateway sends JOHN's page with DIGITS; the code and
# text of the reply to its SEND in reply.ID once it has it.
snpp_in_background() {
  (
    timeout 600 perl -MNet::SNPP -e '
      my $s = Net::SNPP->new("127.0.0.1", Port => $ARGV[0], Timeout => 300) or die "no connection\n";
      $s->send(Pager => "JOHN", Message => $ARGV[1]);
      print $s->code, " ", $s->message;
      $s->quit;' "$port" "$2" >"$WORK/reply.$1.part" 2>"$WORK/snpp.$1.txt" || true
    mv "$WORK/reply.$1.part" "$WORK/reply.$1"
  ) &
}
replied() {
  local id
  for id in "$@"; do exists "reply.$id" || return 1; done
}

# check_page ID: page ID ended, and what it says of itself is what the line did.
check_page() {
  local id=$1 digits=$2 code calls how result logged
  exists "code.$id" || fail "page $id never ended"
  code=$(cat "$WORK/code.$id")
  calls=$(calls_of "$digits")
  logged=$(grep -cF "\"ATDT5551234,$digits" "$WORK/calls.log" || true)
  result=$(head -n 1 "$WORK/out.$id")
  case $calls in
  0)
    # No call: the device was held past --wait, or gone (the modem between two lives) as the page
    # began. The first round's pages all begin before any call, each waiting its turn.
    ((round > 1)) || fail "page $id made no call in the first round: $(cat "$WORK/err.$id")"
    case $code in
    75) holds "err.$id" "is in use by another program" || fail "page $id (75) said: $(cat "$WORK/err.$id")" ;;
    2) holds "err.$id" "ttyS0" || fail "page $id (2) said: $(cat "$WORK/err.$id")" ;;
    *) fail "page $id made no call yet ended with $code: $(cat "$WORK/out.$id" "$WORK/err.$id")" ;;
    esac
    [ "$logged" = 0 ] || fail "page $id made no call, but the call log has $logged: $(cat "$WORK/calls.log")"
    ;;
  1)
    how=$(grep "^$digits " "$WORK/line.txt" | cut -d' ' -f2)
    [ "$code" = "${CODE[$how]}" ] ||
      fail "page $id ($how) ended with $code, not ${CODE[$how]}: $(cat "$WORK/out.$id" "$WORK/err.$id")"
    [ "$logged" = 1 ] || fail "page $id ($how) has $logged lines in the call log: $(cat "$WORK/calls.log")"
    grep -F "\"ATDT5551234,$digits" "$WORK/calls.log" | grep -qF -- "$result" ||
      fail "page $id printed \"$result\", which its call log line is not: $(cat "$WORK/calls.log")"
    if [ "$how" = vanished ]; then
      [[ $result != *": NO CARRIER" ]] || fail "page $id vanished, yet printed: $result"
    else
      [[ $result == *"${WORDS[$how]}" ]] || fail "page $id ($how) printed: $result"
    fi
    ;;
  *) fail "page $id's call went out $calls times: $(cat "$WORK/line.txt")" ;;
  esac
  check_system_log "$id" "$code"
}

# A way for a call to go: a vanishing modem one call in ten, the other ways alike.
roll_way() {
  local roll=$((RANDOM % 10))
  echo $((roll == 9 ? 4 : roll % 4))
}

next=0
editor_calls=0
gateway_pages=0
log_lines=0
for round in $(seq 1 "$ROUNDS"); do
  wait_file ttyS0
  kill -0 "$gateway_pid" 2>/dev/null || fail "round $round: the gateway has gone: $(cat "$WORK/serve.txt")"
  editor=$((round == 1 || RANDOM % 3 == 0))
  # How each page's call goes, and each gateway client's.
  ways=()
  sends=()
  if ((round == 1)); then
    ways=(1 3 4 0)
    sends=(0)
  else
    for _ in $(seq 0 $((RANDOM % 4))); do ways+=("$(roll_way)"); done
    if ((RANDOM % 3 == 0)); then
      for _ in $(seq 0 $((RANDOM % 2))); do sends+=("$(roll_way)"); done
    fi
  fi
  if ((editor)); then
    : >"$WORK/stderr.txt"
    rm -f "$WORK/exit.code" "$WORK/after.stty"
    t kill-server 2>/dev/null || true
    start --com1="tty:$WORK/ttyS0"
    wait_for "║JOHN           │5551234"
  fi
  ids=()
  digits=()
  for how in "${ways[@]}"; do
    next=$((next + 1))
    d=$(printf '%05d%d' "$next" "$how")
    user=root
    [ "$(id -u)" = 0 ] && ((RANDOM % 2)) && user=nobody
    wait=60
    ((editor && round > 1 && RANDOM % 3 == 0)) && wait=0
    page_in_background "$next" "$user" JOHN --digits="$d" --wait="$wait"
    ids+=("$next")
    digits+=("$d")
  done
  gw_ids=()
  gw_digits=()
  for how in "${sends[@]}"; do
    next=$((next + 1))
    d=$(printf '%05d%d' "$next" "$how")
    snpp_in_background "$next" "$d"
    gw_ids+=("$next")
    gw_digits+=("$d")
  done
  gateway_pages=$((gateway_pages + ${#gw_ids[@]}))
  pages=$((${#ids[@]} + ${#gw_ids[@]}))
  if ((editor)); then
    # The editor holds the device only for its calls: pages go out between them, or give up at
    # once with --wait=0 when they find it held; a call may wait for the pages before it.
    for _ in $(seq 1 $((round == 1 ? 1 : 1 + RANDOM % 2))); do
      DEADLINE_SECONDS=$((pages * 20 + 20)) page_with_f9 JOHN "$EDITOR_DIGITS"
      editor_calls=$((editor_calls + 1))
    done
    keys Escape
    ended 0
  fi
  DEADLINE_SECONDS=$((pages * 20 + 20)) wait_until all_ended "${ids[@]}" ||
    fail "round $round: not every page ended"
  DEADLINE_SECONDS=$((pages * 20 + 20)) wait_until replied "${gw_ids[@]}" ||
    fail "round $round: a client of the gateway heard no end of its page: $(cat "$WORK/serve.txt")"
  # Every page has ended, and so has sent its line: this round's lines are all in.
  system_log_drained
  tail -n +$((log_lines + 1)) "$SYSTEM_LOG" >"$WORK/round.log"
  log_lines=$(wc -l <"$SYSTEM_LOG")
  for i in "${!ids[@]}"; do check_page "${ids[$i]}" "${digits[$i]}"; done
  for i in "${!gw_ids[@]}"; do check_gateway_page "${gw_ids[$i]}" "${gw_digits[$i]}"; done
  # None but the pages' own lines: one for each, and the gateway's pages that made no call found
  # the device held or gone.
  [ "$(page_lines | grep -c . || true)" = "$pages" ] ||
    fail "round $round: $pages pages, yet these lines in the system log: $(cat "$WORK/round.log")"
  odd=$(page_lines | grep -vF '"ATDT5551234,' | grep -vE '^<11>.* page "JOHN": exit (75|2): ' || true)
  [ -z "$odd" ] || fail "round $round: pages that made no call, in the system log as: $odd"
  [ "$(calls_of "$EDITOR_DIGITS")" = "$editor_calls" ] ||
    fail "round $round: the editor made $editor_calls calls, the line carried $(calls_of "$EDITOR_DIGITS")"
  [ -z "$(ls "$PAGEDIAL_LOCK_FOLDER")" ] ||
    fail "round $round: left in the lock folder: $(ls "$PAGEDIAL_LOCK_FOLDER")"
done
echo "$next pages ($gateway_pages through the gateway) and $editor_calls calls from the editor; the line carried $(wc -l <"$WORK/line.txt") calls"
pass
