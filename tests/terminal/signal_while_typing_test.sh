# SIGHUP or SIGTERM while a contact is being typed: the program leaves as Esc would, what was typed
# is saved, and the exit code says which signal it was (129 hung up, 143 terminated). SIGINT is
# Ctrl-Break as it always was: it leaves with 130 and saves nothing, without asking as a typed
# Ctrl-C over unsaved edits does.
source "$(dirname "$0")/lib.sh"

# check SIGNAL CODE SHOWN SAVED KEY...: types the keys, waits until the screen shows SHOWN, sends
# SIGNAL, and expects exit code CODE and a record of PHONE.DAT matching SAVED.
check() {
  local signal=$1 code=$2 shown=$3 saved=$4
  shift 4
  t kill-server 2>/dev/null || true
  rm -rf "${WORK:?}"/*
  printf '1\r\n' >"$WORK/modem.dat"
  start
  wait_for "Number to Dial"
  keys "$@"
  wait_for "$shown"
  local pid
  pid=$(pagedial_pid)
  [ -n "$pid" ] || fail "pagedial is not running"
  kill "-$signal" "$pid"
  ended "$code"
  restored
  grep -q "$saved" "$WORK/PHONE.DAT" || fail "SIG$signal: PHONE.DAT holds: $(file_text PHONE.DAT)"
}

check HUP 129 "║john " "^JOHN \{11\}" j o h n                                     # in the name
check TERM 143 "│5550100 " "^BOB \{12\}5550100 " b o b Tab 5 5 5 0 1 0 0  # in the number

t kill-server 2>/dev/null || true
rm -rf "${WORK:?}"/*
printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 1 123 >"$WORK/PHONE.DAT"
start
wait_for "║JOHN "
keys p
wait_for "║pOHN "
kill -INT "$(pagedial_pid)"
ended 130
restored
grep -q "^JOHN " "$WORK/PHONE.DAT" || fail "SIGINT: PHONE.DAT holds: $(file_text PHONE.DAT)"
pass
