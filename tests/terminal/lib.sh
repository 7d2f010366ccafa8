# Helpers for the end-to-end tests: pagedial in an 80 x 25 tmux pane of a server of its own, in a
# fresh folder. Every wait polls the pane against a deadline; none waits blindly.
set -euo pipefail

BIN=$(realpath "$1")
TEST_NAME=$(basename "$0" .sh)
SOCKET="pagedial-$TEST_NAME-$$"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pagedial-$TEST_NAME.XXXXXX")
DEADLINE_SECONDS=${DEADLINE_SECONDS:-20}
PANE=e2e

t() { tmux -L "$SOCKET" "$@"; }

cleanup() {
  t kill-server 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
# UUCP lock files go to a folder of the test's own: the system's is shared with the tests running
# beside it, whose devices have the same names.
export PAGEDIAL_LOCK_FOLDER="$WORK/locks"
mkdir -m 1777 "$PAGEDIAL_LOCK_FOLDER"

fail() {
  echo "FAIL ($TEST_NAME): $*" >&2
  if command -v tmux >/dev/null; then
    echo "--- screen ---" >&2
    t capture-pane -p -t "$PANE" >&2 2>/dev/null || true
  fi
  for f in "$WORK"/stderr.txt "$WORK"/stdout.txt; do
    [ -s "$f" ] && { echo "--- $(basename "$f") ---" >&2; cat "$f" >&2; }
  done
  exit 1
}

# Debian puts some tools (ser2net) in the administrator's folders, which an ordinary user's PATH
# lacks.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"
# A tmux server started by a test's own session, before start() gives it its settings, runs a
# command string in $SHELL, or else in the login shell, which for a system account is nologin.
export SHELL
SHELL=$(command -v bash)
# need TOOL...: fails, naming the first TOOL that is not installed.
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (make test installs it)"
  done
}
need tmux

# Set before start: variables for pagedial's environment (START_ENV=(TERM=vt100)), and a command
# it runs under (RUN_UNDER="prlimit --fsize=40").
START_ENV=()
RUN_UNDER=

# start [SETTING...]: runs pagedial with the settings; the pane stays after it ends.
start() {
  cat >"$WORK/tmux.conf" <<CONF
set -g remain-on-exit on
set -g default-terminal tmux-256color
set -g extended-keys on
set -g status off
# Commands given as one string run in this shell, not the user's login shell, which for a system
# account such as nobody is nologin.
set -g default-shell $(command -v bash)
CONF
  cat >"$WORK/run.sh" <<'RUN'
cd "$WORK"
stty -g >before.stty
# A trap, unlike an ignored signal, is not handed on to pagedial: when the terminal goes away the
# shell outlives pagedial and records how it ended.
trap : HUP
# shellcheck disable=SC2086
$RUN_UNDER "$BIN" "$@" 2>stderr.txt
# Each file appears whole (renamed into place), as the test reads it the moment it exists.
echo $? >exit.code.part
mv exit.code.part exit.code
stty -g >after.stty.part
mv after.stty.part after.stty
exec cat >/dev/null  # keeps the pane, and so its modes, until the server is killed
RUN
  t -f "$WORK/tmux.conf" new-session -d -s "$PANE" -x 80 -y 25 \
    env LANG=C.UTF-8 LC_ALL=C.UTF-8 "${START_ENV[@]}" WORK="$WORK" BIN="$BIN" \
    RUN_UNDER="$RUN_UNDER" bash "$WORK/run.sh" "$@"
}

screen_text() { t capture-pane -p -t "$PANE"; }
# The screen with its colours as SGR sequences.
screen_colours() { t capture-pane -p -e -t "$PANE"; }
keys() { t send-keys -t "$PANE" "$@"; }

# wait_until COMMAND...: polls COMMAND until it succeeds; fails (status 1) once the deadline
# has passed first.
wait_until() {
  local end=$((SECONDS + DEADLINE_SECONDS))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.05
  done
}

shows() { screen_text | grep -qF -- "$1"; }
lacks() { ! shows "$1"; }
exists() { [ -e "$WORK/$1" ]; }
holds() { exists "$1" && grep -qF -- "$2" "$WORK/$1"; }

# wait_for TEXT: until the screen shows TEXT.
wait_for() { wait_until shows "$1" || fail "timed out waiting for the screen to show: $1"; }
# wait_gone TEXT: until the screen no longer shows TEXT.
wait_gone() { wait_until lacks "$1" || fail "timed out waiting for the screen to lose: $1"; }
# wait_file NAME: until the program's folder holds NAME.
wait_file() { wait_until exists "$1" || fail "timed out waiting for $1"; }

# ended CODE: pagedial has ended with CODE.
ended() {
  wait_file after.stty
  local code
  code=$(cat "$WORK/exit.code")
  [ "$code" = "$1" ] || fail "exit code $code, expected $1"
}

# The terminal is as it was found: termios, the normal screen, no mouse reporting, a cursor.
restored() {
  cmp -s "$WORK/before.stty" "$WORK/after.stty" ||
    fail "termios not restored: $(cat "$WORK/before.stty") / $(cat "$WORK/after.stty")"
  local flags
  flags=$(t display -p -t "$PANE" '#{alternate_on} #{mouse_any_flag} #{mouse_sgr_flag} #{cursor_flag}')
  [ "$flags" = "0 0 0 1" ] ||
    fail "terminal modes not restored (alternate mouse sgr cursor): $flags"
}

# The bytes of a file in the program's folder, as printable text (CR as \r).
file_text() { sed -e 's/\r/\\r/g' "$WORK/$1"; }

pass() { echo "PASS ($TEST_NAME)"; }

# After the port is chosen: the phone list, when the program has one, is left with Esc.
ended_or_in_phone_list() { exists after.stty || shows "Number to Dial"; }
leave_phone_list() {
  wait_until ended_or_in_phone_list || fail "timed out waiting for the phone list or the end"
  exists after.stty || keys Escape
}

# The process id of pagedial in the pane: the child of the pane's shell.
pagedial_pid() {
  local parent pid comm state ppid rest
  parent=$(t display -p -t "$PANE" '#{pane_pid}')
  for stat in /proc/[0-9]*/stat; do
    read -r pid comm state ppid rest 2>/dev/null <"$stat" || continue
    [ "$ppid" = "$parent" ] && [ "$comm" = "(pagedial)" ] && echo "$pid"
  done
  return 0
}

# page_with_f9 NAME DIGITS: F9 on the contact NAME under the cursor, its DIGITS confirmed with
# Enter, until the dialing window has come and gone. A loaded machine may show the whole call
# between two looks at the screen, so the call is over once the prompt and that window are gone.
page_with_f9() {
  keys F9
  wait_for "Number to send $2"
  keys Enter
  wait_gone "Number to send $2"
  wait_gone "Dialing $1"
}

# wait_file_holds NAME TEXT: until the file NAME in the program's folder contains TEXT.
wait_file_holds() { wait_until holds "$1" "$2" || fail "timed out waiting for $1 to hold: $2"; }

# The editor's cursor, as column,row.
cursor_at() { t display -p -t "$PANE" '#{cursor_x},#{cursor_y}'; }

cursor_is() { [ "$(cursor_at)" = "$1" ]; }

# wait_cursor COLUMN,ROW: until the cursor stands there.
wait_cursor() {
  wait_until cursor_is "$1" || fail "timed out waiting for the cursor at $1 (it is at $(cursor_at))"
}
