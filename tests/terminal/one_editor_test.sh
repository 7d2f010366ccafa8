# One editor per list: while one pagedial edits PHONE.DAT, a second one in another terminal is
# refused before it draws, naming the first one's process, with exit code 2, also after Ctrl-D
# has renamed a new PHONE.DAT over the one the first started with; page and list still work
# meanwhile; the first one's edits are saved.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 1 123 ZED 999 0 1 >"$WORK/PHONE.DAT"
start
wait_for "║JOHN           │5551234"
first=$(pagedial_pid)
[ -n "$first" ] || fail "no pagedial process in the pane"

# second_editor_refused WINDOW: a second pagedial in a new window ends at once, refused. Its
# exit code is renamed into place, as it is read the moment it exists.
second_editor_refused() {
  t new-window -d -t "$PANE" -n "$1" \
    "cd '$WORK' && '$BIN' 2>$1.err; echo \$? >$1.part; mv $1.part $1.code; exec cat >/dev/null"
  wait_file "$1.code"
  [ "$(cat "$WORK/$1.code")" = 2 ] || fail "the second editor ended with $(cat "$WORK/$1.code")"
  grep -qF "PHONE.DAT is being edited by another pagedial (process $first)" "$WORK/$1.err" ||
    fail "the second editor said: $(cat "$WORK/$1.err")"
  t capture-pane -p -t "$PANE:$1" | grep -qF "Number to Dial" && fail "the second editor drew"
  return 0
}
second_editor_refused second

(cd "$WORK" && timeout 30 "$BIN" list </dev/null >list.txt) || fail "list failed while editing"
grep -qF "JOHN" "$WORK/list.txt" || fail "list printed: $(cat "$WORK/list.txt")"
# The page goes to the built-in modem, whose dialling a wait of 1 cuts off: exit code 5, not the
# refusal (2) of a list being edited.
code=0
(cd "$WORK" && timeout 60 "$BIN" page JOHN </dev/null >page.txt 2>page.err) || code=$?
[ "$code" = 5 ] && grep -qF "cut off before its last digit" "$WORK/page.err" ||
  fail "page while editing: exit code $code: $(cat "$WORK/page.err")"

list_file=$(stat -c %i "$WORK/PHONE.DAT")
keys Down C-d
wait_for "HOW MANY ROWS TO DELETE"
keys 1 Enter
wait_gone "ZED"
[ "$(stat -c %i "$WORK/PHONE.DAT")" != "$list_file" ] || fail "Ctrl-D left the list's file in place"
second_editor_refused third

keys Down m a r y Tab 5 5 5 9 8 7 6 Home
wait_for "║MARY           │5559876"
keys Escape
ended 0
expected=$(printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 1 123 MARY 5559876 '' '')
[ "$(cat "$WORK/PHONE.DAT")" = "$expected" ] || fail "PHONE.DAT holds: $(file_text PHONE.DAT)"
pass
