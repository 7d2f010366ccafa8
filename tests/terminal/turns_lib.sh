# Helpers for the tests of pages that take turns at one modem (sourced after lib.sh): COM1 is a
# pty whose far end answers as a pager's modem does and writes each dial command and +++ to
# line.txt, and pages run in the background as a given user.
command -v socat >/dev/null || fail "socat is missing (tools/install-deps installs it)"
printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 1 123 >"$WORK/PHONE.DAT"
# An ordinary user's pages write the call log here too.
chmod 0777 "$WORK"
: >"$WORK/calls.log"
chmod 0666 "$WORK/calls.log"
export PAGEDIAL_COM1="tty:$WORK/ttyS0" PAGEDIAL_COM2=none PAGEDIAL_CALL_LOG="$WORK/calls.log"
peer_pid=
trap '[ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null; cleanup' EXIT

# modem_answers: the pty for COM1, with the modem's peer behind it.
modem_answers() {
  PEER_LOG="$WORK/line.txt" socat pty,raw,echo=0,perm=0666,link="$WORK/ttyS0" \
    EXEC:"bash $(dirname "$0")/pager_modem_peer.sh ''" 2>"$WORK/socat.txt" &
  peer_pid=$!
  wait_file ttyS0
}

# exec_as USER COMMAND...: the shell becomes COMMAND, as USER when the tests run as root (else as
# this user), keeping its process id; for a subshell or a background job. After system_log_lib.sh,
# COMMAND's /dev/log is the test's.
exec_as() {
  local user=$1 as=()
  shift
  if [ "$(id -u)" = 0 ] && [ "$user" != root ]; then
    as=(setpriv --reuid="$user" --regid=nogroup --clear-groups)
  fi
  if declare -F with_own_log >/dev/null; then with_own_log "${as[@]}" "$@"; fi
  exec "${as[@]}" "$@"
}

# page_in_background NAME USER ARG...: pagedial page ARG... as USER, in the program's folder: its
# process id in pid.NAME, its output in out.NAME and err.NAME, and its exit code in code.NAME once
# it has ended.
page_in_background() {
  local name=$1 user=$2
  shift 2
  (
    cd "$WORK"
    exec_as "$user" "$BIN" page "$@" </dev/null >"out.$name" 2>"err.$name" &
    echo $! >"pid.$name.part"
    mv "pid.$name.part" "pid.$name"
    code=0
    wait $! || code=$?
    echo $code >"code.$name.part"
    mv "code.$name.part" "code.$name"
  ) &
  wait_file "pid.$name"
}

# has_ticket NAME: the page NAME has its place in the queue (or holds the device).
has_ticket() {
  ls "$PAGEDIAL_LOCK_FOLDER" | grep -q "^pagedial-turn\.\..*\.$(printf %010d "$(cat "$WORK/pid.$1")")\$"
}

# all_ended NAME...: every one of these pages has ended.
all_ended() {
  local name
  for name in "$@"; do exists "code.$name" || return 1; done
}

# scripted CODE ARG...: pagedial ARG... as this user, waited for (output in out.txt, err.txt).
scripted() {
  local expected=$1 code=0
  shift
  (cd "$WORK" && timeout 60 "$BIN" "$@" </dev/null >out.txt 2>err.txt) || code=$?
  [ "$code" = "$expected" ] || fail "pagedial $*: exit code $code, expected $expected: $(cat "$WORK/err.txt")"
}
