# A terminal that cannot place the cursor (TERM=dumb) is refused before anything is drawn, with
# exit code 4; one that reports no mouse (a VT100) is never asked for mouse reports. tmux told it
# is an xterm (a common setting) repeats ASCII only: runs of shades and double lines still show,
# as they do on each terminal type pagedial writes differently for; Down and Up there, twice
# (the cursor saved at the record number where that is safe), move the cursor and the number
# and leave the screen as it was, cell for cell with its colours; two records deleted (the rows
# below scrolled up where that is shorter) leave the screen a fresh start on what remains shows.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
START_ENV=(TERM=dumb)
start
ended 4
restored
grep -q "cannot place the cursor" "$WORK/stderr.txt" || fail "stderr: $(cat "$WORK/stderr.txt")"
[ -z "$(screen_text | tr -d ' \n')" ] || fail "something was drawn"
[ ! -e "$WORK/PHONE.DAT" ] || fail "the program ran"
t kill-server
rm -f "$WORK/after.stty" "$WORK/exit.code"

START_ENV=(TERM=vt100)
start
wait_for "Number to Dial"
[ "$(t display -p -t "$PANE" '#{mouse_any_flag}')" = 0 ] || fail "mouse reporting asked of a VT100"
keys Escape
ended 0
restored
t kill-server
rm -f "$WORK/after.stty" "$WORK/exit.code"

shades=$(printf '░%.0s' {1..80})
frame="╔$(printf '═%.0s' {1..78})╗"
for type in xterm-256color screen-256color linux vt100; do
  {
    printf '%-15s%-35s%-2s%-15s\r\n' "JOHN SMITH" 5551234 5 123 "MARY JONES" 5559876 "" 456
    for name in ADA BOB CARL DINA EVE FRED GINA HUGO IDA JAN; do
      printf '%-15s%-35s%-2s%-15s\r\n' "$name KING" "555${#name}0${#name}" 2 "${#name}99"
    done
  } >"$WORK/PHONE.DAT"
  START_ENV=(TERM=$type)
  start
  wait_for "Number to Dial"
  [ "$(screen_text | sed -n 1p)" = "$shades" ] || fail "$type: the top row is not 80 shades"
  [ "$(screen_text | sed -n 10p)" = "$frame" ] || fail "$type: the phone list's frame is not whole"
  wait_cursor 1,13
  first=$(screen_colours)
  for round in 1 2; do
    keys Down
    wait_cursor 1,14
    wait_for "2/12"
    keys Up
    wait_cursor 1,13
    wait_for "1/12"
  done
  [ "$(screen_colours)" = "$first" ] || fail "$type: Down and Up changed the screen: $(screen_colours)"
  keys C-d
  wait_for "HOW MANY ROWS TO DELETE"
  keys 2 Enter
  wait_for "1/10"
  wait_gone "HOW MANY ROWS TO DELETE"
  deleted=$(screen_colours)
  keys Escape
  ended 0
  restored
  t kill-server
  rm -f "$WORK/after.stty" "$WORK/exit.code"
  start
  wait_for "1/10"
  [ "$(screen_colours)" = "$deleted" ] ||
    fail "$type: after two records deleted: $deleted; started afresh: $(screen_colours)"
  keys Escape
  ended 0
  t kill-server
  rm -f "$WORK/after.stty" "$WORK/exit.code"
done
pass
