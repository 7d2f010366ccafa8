# A terminal shrunk below 80 x 25 shows what size is needed; grown back, the screen is intact; a
# larger one shows it in its top-left corner. Each resize waits for pagedial's own redraw.
source "$(dirname "$0")/lib.sh"

# resize COLUMNS ROWS: resizes the pane once a marker written straight to its terminal, past
# pagedial, shows; the marker is gone only when pagedial has drawn the screen anew.
resize() {
  local marker="NOT-REDRAWN-$1x$2"
  printf '\0337\033[3;1H%s\0338' "$marker" >"$(t display -p -t "$PANE" '#{pane_tty}')"
  wait_for "$marker"
  t resize-window -t "$PANE" -x "$1" -y "$2"
  wait_gone "$marker"
}

start
wait_for "Com Port modem is in 2"
before=$(screen_text)
resize 70 20
wait_for "needs a terminal of at least 80 x 25 (this one is 70 x 20)"
resize 80 25
wait_gone "needs a terminal"
[ "$(screen_text)" = "$before" ] || fail "the screen differs after growing back"
# One line short, as tmux's status line leaves an 80 x 25 window: the notice names it, and how to
# make room.
resize 80 24
joined() { screen_text | tr '\n' ' ' | tr -s ' '; }
joined | grep -qF '(this one is 80 x 24: 24 lines of the 25 needed; inside tmux its status line may take the 25th, and "tmux set status off"' ||
  fail "no word of tmux's status line: $(joined)"
resize 80 25
wait_gone "needs a terminal"
resize 100 30
[ "$(screen_text | head -25 | sed 's/ *$//')" = "$(printf '%s\n' "$before" | sed 's/ *$//')" ] ||
  fail "the screen moved in a larger terminal"
[ -z "$(screen_text | tail -n +26 | tr -d ' \n')" ] || fail "rows under the screen are not blank"
keys 1 Enter
leave_phone_list
ended 0
restored
pass
