# A PHONE.DAT holding terminal escape sequences and other control bytes: the screen shows their
# glyphs (so none reached the terminal raw: no clear, no title, no colour), and the bytes
# are still in the file after the program leaves.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
name=$'\e[2J\e]0;PWNED\a '
number=$'\b\r555'
digits=$'\e[31m'
printf '%-15s%-35s%-2s%-15s\r\n' "$name" "$number" "" "$digits" >"$WORK/PHONE.DAT"
cp "$WORK/PHONE.DAT" "$WORK/original.dat"
start
wait_for "Number to Dial"
wait_for "║←[2J←]0;PWNED• │◘♪555"
wait_for "│←[31m"
screen_text | grep -qF "keeps a phone list" || fail "the banner was cleared"
[ "$(t display -p -t "$PANE" '#{pane_title}')" != "PWNED" ] || fail "the pane's title was set"
keys Escape
ended 0
restored
cmp -s "$WORK/PHONE.DAT" "$WORK/original.dat" || fail "PHONE.DAT changed: $(file_text PHONE.DAT)"
pass
