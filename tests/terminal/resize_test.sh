# A terminal shrunk below 80 x 25 shows what size is needed; grown back, the screen is intact; a
# larger one shows it in its top-left corner.
source "$(dirname "$0")/lib.sh"

start
wait_for "Com Port modem is in 2"
before=$(screen_text)
t resize-window -t "$PANE" -x 70 -y 20
wait_for "needs a terminal of at least 80 x 25"
t resize-window -t "$PANE" -x 80 -y 25
wait_gone "needs a terminal"
[ "$(screen_text)" = "$before" ] || fail "the screen differs after growing back"
t resize-window -t "$PANE" -x 100 -y 30
wait_for "Com Port modem is in 2"
[ "$(screen_text | head -25 | sed 's/ *$//')" = "$(printf '%s\n' "$before" | sed 's/ *$//')" ] ||
  fail "the screen moved in a larger terminal"
[ -z "$(screen_text | tail -n +26 | tr -d ' \n')" ] || fail "rows under the screen are not blank"
keys 1 Enter
leave_phone_list
ended 0
restored
pass
