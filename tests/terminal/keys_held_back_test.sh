# While the terminal is too small to show the screen, nothing typed reaches pagedial: the notice,
# wrapped to the width, says so; once the terminal is large again, keys work as before.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
start
wait_for "Number to Dial"
t resize-window -t "$PANE" -x 40 -y 20
wait_for "x 25 (this one is 40 x 20). Keys typed"
keys z z z Tab 5 5 5
t resize-window -t "$PANE" -x 80 -y 25
wait_gone "needs a terminal"
wait_for "Number to Dial"
lacks "zzz" || fail "keys typed while the screen could not be shown reached the program"
lacks "555" || fail "keys typed while the screen could not be shown reached the program"
keys b o b Escape
ended 0
restored
grep -q "^BOB " "$WORK/PHONE.DAT" || fail "PHONE.DAT holds: $(file_text PHONE.DAT)"
! grep -q "zzz\|555" "$WORK/PHONE.DAT" || fail "PHONE.DAT holds: $(file_text PHONE.DAT)"
pass
