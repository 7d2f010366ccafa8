# Ctrl-C over an edit not yet saved: the first one says how to save or leave and the session goes
# on, the modem's line as it was (a page after it goes out); the second one leaves with 130 and
# the list as it was.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 1 123 >"$WORK/PHONE.DAT"
before=$(cat "$WORK/PHONE.DAT")
NOTICE="CHANGES NOT SAVED:  Esc SAVES AND LEAVES,  Ctrl-C AGAIN LEAVES WITHOUT SAVING"
start --com2=none
wait_for "║JOHN "
keys -l "p"
wait_for "║pOHN "
keys C-c
wait_for "$NOTICE"
page_with_f9 pOHN 123
wait_file_holds modem.log "COM1 1200 8N1: "
wait_gone "$NOTICE"
keys C-c
wait_for "$NOTICE"
keys C-c
ended 130
restored
[ "$(cat "$WORK/PHONE.DAT")" = "$before" ] || fail "the list changed: $(file_text PHONE.DAT)"
pass
