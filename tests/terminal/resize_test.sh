# A terminal shrunk below 80 x 25 shows what size is needed; grown back, the screen is intact.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
start
wait_for "Name"
before=$(screen_text)
t resize-window -t "$PANE" -x 70 -y 20
wait_for "needs a terminal of at least 80 x 25"
t resize-window -t "$PANE" -x 80 -y 25
wait_gone "needs a terminal"
[ "$(screen_text)" = "$before" ] || fail "the screen differs after growing back"
# A larger terminal shows the screen in its top-left corner and nothing beside or under it.
t resize-window -t "$PANE" -x 100 -y 30
wait_for "Name"
[ "$(screen_text | head -25)" = "$before" ] || fail "the screen moved in a larger terminal"
[ -z "$(screen_text | tail -n +26 | tr -d ' \n')" ] || fail "rows under the screen are not blank"
keys Escape
ended 0
restored
pass
