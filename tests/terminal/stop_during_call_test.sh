# Stopped during a paging call's 196-second wait (a wait of 99): SIGTERM, SIGHUP, Ctrl-C and the
# terminal closing each end the run at once, not after the wait; the first two and the closed
# terminal save the list as Esc would, Ctrl-C leaves as Ctrl-Break does; the call log says the
# call was cut off before its +++. COM1 is a pty whose other end shows when the dial command is
# out, and so when the wait has begun. How soon each run ended is printed (a tenth of a second or
# so); the pass mark is looser, as a loaded machine can hold any process back for a while, but
# far below the wait and a modem's guard times.
source "$(dirname "$0")/lib.sh"

STOP_SECONDS=5

printf '1\r\n' >"$WORK/modem.dat"
reader=
trap 'kill "$reader" 2>/dev/null || true; cleanup' EXIT
for stop in TERM HUP C-c closed; do
  rm -f "$WORK/after.stty" "$WORK/exit.code" "$WORK/PHONE.DAT" "$WORK/com1.txt" "$WORK/calls.log"
  start --com1=pty --pty-link="$WORK/com1"
  wait_for "Number to Dial"
  exec 3<>"$WORK/com1"
  stty -F "$WORK/com1" raw -echo
  cat <&3 >"$WORK/com1.txt" 2>/dev/null &
  reader=$!
  exec 3<&-
  keys z e d Tab 5 5 5 Tab 9 9
  wait_for "│99        │"
  keys F9
  wait_for "Number to send"
  keys Enter
  wait_for "Dialing ZED  555"
  wait_file_holds com1.txt "#"
  pid=$(pagedial_pid)
  [ -n "$pid" ] || fail "pagedial is not running"
  stopped=$EPOCHREALTIME
  case $stop in
    C-c) keys C-c ;;
    closed) t kill-window -t "$PANE" ;;
    *) kill -"$stop" "$pid" ;;
  esac
  wait_file exit.code
  took=$(awk -v from="$stopped" -v to="$(date -r "$WORK/exit.code" +%s.%N)" \
    'BEGIN { printf "%.3f", to - from }')
  awk -v took="$took" -v most="$STOP_SECONDS" 'BEGIN { exit !(took < most) }' ||
    fail "$stop: ended $took s after the stop"
  case $stop in
    TERM) ended 143 ;;
    HUP | closed) ended 129 ;;
    C-c) ended 130 ;;
  esac
  if [ "$stop" = C-c ]; then
    ! grep -q ZED "$WORK/PHONE.DAT" || fail "Ctrl-C saved the list"
  else
    grep -q "^ZED \{12\}555 \{32\}99" "$WORK/PHONE.DAT" ||
      fail "$stop: PHONE.DAT holds: $(file_text PHONE.DAT)"
  fi
  grep -qE '"ZED" "ATDT555,+ +#" no \+\+\+: no reply; the dial command has 71 characters after AT, more than the 40 many modems take$' \
    "$WORK/calls.log" ||
    fail "$stop: calls.log holds: $(cat "$WORK/calls.log")"
  echo "$stop: ended $took s after the stop"
  t kill-server 2>/dev/null || true
  kill "$reader" 2>/dev/null || true
done
pass
