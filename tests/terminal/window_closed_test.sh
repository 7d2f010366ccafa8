# The terminal itself goes away (its window is closed) while a contact is being typed: what was
# typed is saved all the same, pagedial ends as hung up, and its restore of a terminal that no
# longer answers (every call fails with EIO) neither blocks nor complains.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
start
wait_for "Number to Dial"
keys a n n Tab 5 5 5
wait_for "555"
t kill-window -t "$PANE"
ended 129
[ ! -s "$WORK/after.stty" ] || fail "the terminal outlived its window"
[ ! -s "$WORK/stderr.txt" ] || fail "pagedial complained while leaving"
grep -q "^ANN \{12\}555 " "$WORK/PHONE.DAT" || fail "PHONE.DAT holds: $(file_text PHONE.DAT)"
pass
