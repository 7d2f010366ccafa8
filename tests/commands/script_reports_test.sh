# What pagedial list and pagedial page tell a script when things are not as they should be: each
# case runs one command in a folder of its own and checks its exit code and a text its standard
# error must hold. A list that could not be written whole is no list (a script storing it would
# keep part of it for all of it), a modem.dat whose port has no UART is told what to do about it,
# as the editor tells it, and a call log that is a FIFO is said to be no regular file.
source "$(dirname "$0")/lib.sh"
[ -w /dev/full ] || fail "/dev/full is needed (a standard output that takes nothing)"

# name | modem.dat | command and settings | standard output | exit code | on standard error
CASES=$(
  cat <<'EOF_CASES'
list-to-full-disk|1|list|/dev/full|1|standard output: No space left on device: the list was not written whole
list-written|1|list|out.txt|0|
page-on-com3|3|page JOHN|out.txt|10|modem.dat names COM3 for the modem, and the modem must be on COM1 or COM2
page-on-com2-without-line|2|page JOHN --com2=none|out.txt|10|give it one with --com2=modem
EOF_CASES
)

while IFS='|' read -r name port command output code text; do
  dir="$WORK/$name"
  mkdir -p "$dir"
  printf '%s\r\n' "$port" >"$dir/modem.dat"
  printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 9 123 >"$dir/PHONE.DAT"
  got=0
  # shellcheck disable=SC2086
  (cd "$dir" && timeout 60 "$BIN" $command --call-log=none </dev/null >"$output" 2>err.txt) ||
    got=$?
  [ "$got" = "$code" ] || fail "$name: exit code $got, not $code: $(cat "$dir/err.txt")"
  if [ -n "$text" ]; then
    grep -qF -- "$text" "$dir/err.txt" || fail "$name: standard error says: $(cat "$dir/err.txt")"
  else
    [ ! -s "$dir/err.txt" ] || fail "$name: standard error says: $(cat "$dir/err.txt")"
  fi
done <<<"$CASES"
grep -qF "JOHN	5551234	9	123" "$WORK/list-written/out.txt" || fail "the list was: $(cat "$WORK/list-written/out.txt")"
# A call log that is a FIFO nobody reads is no log to write, and said so in those words.
dir="$WORK/call-log-fifo"
mkdir -p "$dir"
cp "$WORK/list-written/modem.dat" "$WORK/list-written/PHONE.DAT" "$dir/"
mkfifo "$dir/calls.log"
code=0
(cd "$dir" && timeout 60 "$BIN" page JOHN </dev/null >out.txt 2>err.txt) || code=$?
[ "$code" = 7 ] || fail "a page with a FIFO for its call log: exit code $code, not 7: $(cat "$dir/err.txt")"
grep -qF "call log calls.log: 1 call(s) could not be written (calls.log is not a regular file)" \
  "$dir/err.txt" || fail "a FIFO for the call log is told as: $(cat "$dir/err.txt")"
[ -p "$dir/calls.log" ] || fail "the call log's FIFO was replaced"

# A reader that stops reading ends the list as it ends other filters, by SIGPIPE, without a word.
# 16384 contacts, far more than a pipe holds.
for ((i = 0; i < 14; ++i)); do
  cat "$WORK/list-written/PHONE.DAT" "$WORK/list-written/PHONE.DAT" >"$WORK/twice"
  mv "$WORK/twice" "$WORK/list-written/PHONE.DAT"
done
code=0
(cd "$WORK/list-written" && set -o pipefail && "$BIN" list 2>err.txt | head -n 1 >/dev/null) ||
  code=$?
[ "$code" = 141 ] || fail "list into a reader that stopped: exit code $code, not 141"
[ ! -s "$WORK/list-written/err.txt" ] || fail "list into a reader that stopped says: $(cat "$WORK/list-written/err.txt")"
pass
