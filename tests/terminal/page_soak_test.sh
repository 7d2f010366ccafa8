# Soak of the scripted side: rounds of pages, one to four at once and at times with an editor
# open, all on one modem (a pty whose far end, tests/terminal/soak_modem_peer.py, answers each
# call as its digits say: it goes out, BUSY, NO DIALTONE, silence, or the modem vanishes mid-call
# and comes back). After every round: each page ended; its call is on the line once or, when it
# found no modem or the device held, not at all; its exit code, the line it printed and its line
# in the call log say what the line did; the editor's calls are all there; no lock is left.
# The first round is always an editor and four pages: BUSY, silence, a vanishing modem and one that
# goes out. SOAK_ROUNDS sets the rounds (1 by default; make soak runs 100), SOAK_SEED the seed.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/turns_lib.sh"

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
    PEER_LOG="$WORK/line.txt" socat pty,raw,echo=0,perm=0666,link="$WORK/ttyS0" \
      EXEC:"python3 $(dirname "$0")/soak_modem_peer.py" 2>>"$WORK/socat.txt" &
    echo $! >"$WORK/socat.pid"
    wait $! || true
  done
) &
peer_pid=$!
stop_modem() {
  touch "$WORK/stop"
  kill "$peer_pid" 2>/dev/null || true
  [ -f "$WORK/socat.pid" ] && kill "$(cat "$WORK/socat.pid")" 2>/dev/null
  cleanup
}
trap stop_modem EXIT
wait_file ttyS0

# What the line answers each way a call goes: the words the page prints after the +++, and its
# exit code.
declare -A WORDS=([answered]=": NO CARRIER" [busy]=": BUSY, NO CARRIER"
  [no-dialtone]=": NO DIALTONE, NO CARRIER" [silent]=": no reply")
declare -A CODE=([answered]=0 [busy]=5 [no-dialtone]=5 [silent]=6 [vanished]=5)

# calls_of DIGITS: how many calls the line carried with these digits.
calls_of() { grep -c "^$1 " "$WORK/line.txt" || true; }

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
    # No call: the device was held past --wait, or gone (the modem between two lives).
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
}

next=0
editor_calls=0
for round in $(seq 1 "$ROUNDS"); do
  wait_file ttyS0
  editor=$((round == 1 || RANDOM % 3 == 0))
  # How each page's call goes: a vanishing modem one call in ten, the other ways alike.
  ways=()
  if ((round == 1)); then
    ways=(1 3 4 0)
  else
    for _ in $(seq 0 $((RANDOM % 4))); do
      roll=$((RANDOM % 10))
      ways+=($((roll == 9 ? 4 : roll % 4)))
    done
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
  if ((editor)); then
    # The editor holds the device only for its calls: pages go out between them, or give up at
    # once with --wait=0 when they find it held; a call may wait for the pages before it.
    for _ in $(seq 1 $((round == 1 ? 1 : 1 + RANDOM % 2))); do
      DEADLINE_SECONDS=$((${#ids[@]} * 20 + 20)) page_with_f9 JOHN "$EDITOR_DIGITS"
      editor_calls=$((editor_calls + 1))
    done
    keys Escape
    ended 0
  fi
  DEADLINE_SECONDS=$((${#ids[@]} * 20 + 20)) wait_until all_ended "${ids[@]}" ||
    fail "round $round: not every page ended"
  for i in "${!ids[@]}"; do check_page "${ids[$i]}" "${digits[$i]}"; done
  [ "$(calls_of "$EDITOR_DIGITS")" = "$editor_calls" ] ||
    fail "round $round: the editor made $editor_calls calls, the line carried $(calls_of "$EDITOR_DIGITS")"
  [ -z "$(ls "$PAGEDIAL_LOCK_FOLDER")" ] ||
    fail "round $round: left in the lock folder: $(ls "$PAGEDIAL_LOCK_FOLDER")"
done
echo "$next pages and $editor_calls calls from the editor; the line carried $(wc -l <"$WORK/line.txt") calls"
pass
