# A printer command's own output, shown after the run, reaches the terminal with its control
# bytes made visible: a name holding a title-setting sequence, given to the printer as the PC's own
# bytes, sets no title.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' $'\e]0;OWNED\a' 5551234 1 123 >"$WORK/PHONE.DAT"
start --printer-charset=cp437 "--printer=cmd:cat >&2; exit 1"
wait_for "Number to Dial"
keys F2 Escape
ended 0
restored
grep -qF 'exit status 1' "$WORK/stderr.txt" || fail "no printer report: $(cat -v "$WORK/stderr.txt")"
grep -qF '^[]0;OWNED^G' "$WORK/stderr.txt" || fail "stderr: $(cat -v "$WORK/stderr.txt")"
! grep -q $'\e' "$WORK/stderr.txt" || fail "a raw ESC on stderr: $(cat -v "$WORK/stderr.txt")"
pass
