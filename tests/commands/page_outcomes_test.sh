# pagedial page's exit code for each way a modem can answer a page: COM1 is a serial device (a
# pty made by socat) with a Hayes modem on its far end (tests/terminal/hayes_peer.py) that
# answers the dial command as the case says; and the built-in modem on its own. The cases run
# side by side, each in a folder of its own. Each run has a /dev/log of its own (in a mount
# namespace), a socket this test reads, where the page's line must come at its priority. Last, the
# monitoring examples of --help and the README are run as written.
source "$(dirname "$0")/lib.sh"

PEER="$SOURCE/tests/terminal/hayes_peer.py"
command -v socat >/dev/null || fail "socat is needed"
source "$SOURCE/tests/terminal/system_log_lib.sh"

# One case a line: name | exit code | the peer's arguments | page's settings | a text that
# standard output or standard error holds.
CASES=$(
  cat <<'EOF'
error|5|ERROR||the modem answered ERROR
busy|5|BUSY||the modem answered BUSY
no-dialtone|5|NO DIALTONE||the modem answered NO DIALTONE
no-dial-tone|5|NO DIAL TONE||the modem answered NO DIAL TONE
no-answer|5|NO ANSWER||the modem answered NO ANSWER
delayed|5|DELAYED||the modem answered DELAYED
blacklisted|5|BLACKLISTED||the modem answered BLACKLISTED
blacklist-full|5|BLACKLIST FULL||the modem answered BLACKLIST FULL
numeric-4|5|4 --numeric||the modem answered ERROR (4)
numeric-6|5|6 --numeric||the modem answered NO DIALTONE (6)
numeric-7|5|7 --numeric||the modem answered BUSY (7)
numeric-8|5|8 --numeric||the modem answered NO ANSWER (8)
numeric-24|5|24 --numeric||the modem answered DELAYED (24)
numeric-32|5|32 --numeric||the modem answered BLACKLISTED (32)
numeric-88|5|88 --numeric||the modem answered DELAYED (88)
numeric-89|5|89 --numeric||the modem answered BLACKLISTED (89)
numeric-90|5|90 --numeric||the modem answered BLACKLIST FULL (90)
no-carrier|0|||: NO CARRIER
ok|0|OK||: OK, NO CARRIER
numeric-no-carrier|0|--numeric||: NO CARRIER (3)
silent|6|--silent||is the modem switched on, and is it on COM1?
quiet-modem|0|--silent|--modem-replies=none|: no reply
echo-only|6|--echo-only||no result code came back, only
quiet-echoing-modem|0|--echo-only|--modem-replies=none|: no reply
flood|5|--flood||received characters were lost (they came faster than the port takes them)
EOF
)

# page_on_peer NAME PEER_ARGS SETTINGS: one page of JOHN through a fresh pty whose peer answers
# as PEER_ARGS say; the exit code in NAME/code.
page_on_peer() {
  local dir="$WORK/$1" code=0
  mkdir -p "$dir"
  printf '1\r\n' >"$dir/modem.dat"
  printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 0 123 >"$dir/PHONE.DAT"
  # shellcheck disable=SC2086
  # A name of its own: the device's lock file is named after it.
  local tty="$dir/outcome-$1-$$"
  socat pty,raw,echo=0,link="$tty" EXEC:"python3 $PEER $2" 2>"$dir/socat.log" &
  local peer=$!
  local end=$((SECONDS + 20))
  until [ -e "$tty" ]; do
    ((SECONDS < end)) || { echo "no pty" >"$dir/code"; return; }
    sleep 0.05
  done
  # shellcheck disable=SC2086
  (cd "$dir" && with_own_log timeout 60 "$BIN" page JOHN --com1=tty:"$tty" $3 \
    </dev/null >out.log 2>err.log) || code=$?
  kill "$peer" 2>/dev/null || true
  echo "$code" >"$dir/code"
}

# page_on_modem NAME WAIT: one page of JOHN, with WAIT as its "Wait Secs.", on the built-in modem.
page_on_modem() {
  local dir="$WORK/$1" code=0
  mkdir -p "$dir"
  printf '1\r\n' >"$dir/modem.dat"
  printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 "$2" 123 >"$dir/PHONE.DAT"
  (cd "$dir" && with_own_log timeout 60 "$BIN" page JOHN </dev/null >out.log 2>err.log) ||
    code=$?
  echo "$code" >"$dir/code"
}

pages=()
while IFS='|' read -r name _ peer settings _; do
  # The peer's reply goes as one word, its blanks as underscores.
  reply=${peer% --numeric}
  args=${reply// /_}${peer#"$reply"}
  page_on_peer "$name" "$args" "$settings" &
  pages+=($!)
done <<<"$CASES"
# Nine seconds of "Wait Secs." give the built-in modem time to dial all of it; none cuts it off.
page_on_modem built-in 9 &
pages+=($!)
page_on_modem cut-off " " &
pages+=($!)
wait "${pages[@]}"
system_log_drained

# The page's line in the system log: user facility, info for a page that went out, warning for
# the built-in modem, error for a failure.
PRIORITY=([0]=14 [7]=12 [5]=11 [6]=11)
check() {
  local name=$1 expected=$2 text=$3 dir="$WORK/$1"
  local code
  code=$(cat "$dir/code")
  [ "$code" = "$expected" ] ||
    fail "$name: exit code $code, not $expected; printed: $(cat "$dir/out.log" "$dir/err.log")"
  grep -qF -- "$text" "$dir/out.log" "$dir/err.log" ||
    fail "$name: nothing says \"$text\"; printed: $(cat "$dir/out.log" "$dir/err.log")"
  local result
  result=$(head -n 1 "$dir/out.log")
  grep -F -- "pagedial[" "$SYSTEM_LOG" | grep -F -- "page \"JOHN\": exit $code" |
    grep -F -- "$result" | grep -q "^<${PRIORITY[$code]}>" ||
    fail "$name: the system log has no line at <${PRIORITY[$code]}> for it: $(cat "$SYSTEM_LOG")"
}
while IFS='|' read -r name expected _ _ text; do
  check "$name" "$expected" "$text"
done <<<"$CASES"
check silent 6 "COM1 (tty:$WORK/silent/outcome-silent-$$)"
grep -qE '; [0-9]+ received characters were lost' "$WORK/flood/calls.log" ||
  fail "the flooded call is logged as: $(cat "$WORK/flood/calls.log")"
check built-in 7 "no telephone call was made"
grep -qF "no telephone call was made" "$WORK/built-in/calls.log" ||
  fail "the built-in modem's call is logged as: $(cat "$WORK/built-in/calls.log")"
check cut-off 5 "cut off"
grep -qF "cut off" "$WORK/cut-off/calls.log" ||
  fail "the cut-off call is logged as: $(cat "$WORK/cut-off/calls.log")"
# The monitoring examples of --help and the README, run as they are written on a modem that
# answers BUSY, end with the page's own exit code.
dir="$WORK/example"
mkdir -p "$dir/bin"
cp "$WORK/busy/modem.dat" "$WORK/busy/PHONE.DAT" "$dir/"
ln -s "$BIN" "$dir/bin/pagedial"
tty="$dir/outcome-example-$$"
socat pty,raw,echo=0,link="$tty" EXEC:"python3 $PEER BUSY" 2>"$dir/socat.log" &
peer=$!
end=$((SECONDS + 20))
until [ -e "$tty" ]; do
  ((SECONDS < end)) || fail "no pty for the examples"
  sleep 0.05
done
from_help=$("$BIN" --help | sed -n '/notification command/,$p' | tail -n +2)
from_readme=$(awk '/notification command/ { found = 1; next }
  found && /^    / { print; shown = 1; next }
  shown { exit }' "$SOURCE/README.md")
for example in "$from_help" "$from_readme"; do
  [ -n "$example" ] || fail "no monitoring example found"
  script=${example//\/srv\/pagedial/$dir}
  script=${script//\/dev\/ttyUSB0/$tty}
  code=0
  PATH="$dir/bin:$PATH" CONTACT=JOHN ALERT_CODE=42 sh -c "$script" >"$dir/out.log" 2>&1 ||
    code=$?
  [ "$code" = 5 ] || fail "the example ended with $code, not the page's 5: $script"
done
kill "$peer" 2>/dev/null || true
pass
