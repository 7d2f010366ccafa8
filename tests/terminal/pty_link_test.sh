# --pty-link never takes a path where something is: a link or a file there is refused before
# anything is drawn and left as it was; the link pagedial makes itself is removed at the end.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
echo "my notes" >"$WORK/notes"
ln -s "$WORK/notes" "$WORK/link-to-notes"
for taken in link-to-notes notes; do
  rm -f "$WORK/after.stty"
  start --com1=pty --pty-link="$WORK/$taken"
  ended 2
  grep -qF "$WORK/$taken: something is already there" "$WORK/stderr.txt" ||
    fail "no refusal naming $taken: $(cat "$WORK/stderr.txt")"
  t kill-server
done
[ "$(readlink "$WORK/link-to-notes")" = "$WORK/notes" ] || fail "the link was changed"
[ "$(cat "$WORK/notes")" = "my notes" ] || fail "the file was changed"

rm -f "$WORK/after.stty"
start --com1=pty --pty-link="$WORK/com1"
wait_for "Number to Dial"
[ -L "$WORK/com1" ] || fail "no link made"
keys Escape
ended 0
[ ! -e "$WORK/com1" ] && [ ! -L "$WORK/com1" ] || fail "the link made for the run is still there"
pass
