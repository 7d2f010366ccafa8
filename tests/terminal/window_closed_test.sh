# The terminal itself goes away (its window is closed) while a contact is being typed: what was
# typed is saved all the same.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
start
wait_for "Number to Dial"
keys a n n Tab 5 5 5
wait_for "555"
t kill-window -t "$PANE"
wait_file_holds PHONE.DAT "555"
grep -q "^ANN \{12\}555 " "$WORK/PHONE.DAT" || fail "PHONE.DAT holds: $(file_text PHONE.DAT)"
pass
