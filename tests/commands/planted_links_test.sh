# Another user's links named calls.log and modem.log in a sticky folder anyone may write lead to
# the victim's shell start-up file: pagedial page writes through neither, says which link it
# refused and whose it is, and the file stays as it was; one named PHONE.DAT, leading to a list
# of the attacker's, is not read. Run by root and by an ordinary user.
source "$(dirname "$0")/lib.sh"

[ "$(id -u)" -eq 0 ] || { echo "SKIP ($TEST_NAME): planting another user's links takes root"; exit 0; }

# page_in_shared VICTIM ATTACKER: VICTIM pages from a sticky folder where ATTACKER linked the logs
# to VICTIM's start-up file; the exit code, with the output in out.log and err.log.
page_in_shared() {
  local victim=$1 attacker=$2 code=0
  rm -rf "$WORK/home" "$WORK/shared"
  mkdir -m 1777 "$WORK/shared"
  mkdir -m 700 "$WORK/home"
  printf 'echo welcome\n' >"$WORK/home/.bashrc"
  chown -R "$victim" "$WORK/home"
  printf '1\r\n' >"$WORK/shared/modem.dat"
  printf '%-15s%-35s%-2s%-15s\r\n' '$(id>pwned)' 5551234 1 123 >"$WORK/shared/PHONE.DAT"
  chmod 644 "$WORK/shared/modem.dat" "$WORK/shared/PHONE.DAT"
  setpriv --reuid="$attacker" --regid=nogroup --clear-groups \
    ln -s "$WORK/home/.bashrc" "$WORK/shared/$3"
  (cd "$WORK/shared" && timeout 60 setpriv --reuid="$victim" --regid="$(id -g "$victim")" \
    --clear-groups "$BIN" page '$(id>pwned)' </dev/null >"$WORK/out.log" 2>"$WORK/err.log") ||
    code=$?
  [ "$(cat "$WORK/home/.bashrc")" = "echo welcome" ] ||
    fail "$victim's start-up file was written through $attacker's $3: $(cat "$WORK/home/.bashrc")"
  echo "$code"
}

for pair in "root nobody" "nobody daemon"; do
  set -- $pair
  victim=$1 attacker=$2
  refused="%s is a symbolic link of $attacker (uid $(id -u "$attacker")) in a folder others may write, not followed"

  code=$(page_in_shared "$victim" "$attacker" calls.log)
  # The page itself goes as the built-in modem lets it (no call is real): only its log is refused.
  [ "$code" != 2 ] && grep -qF '"ATDT5551234,123' "$WORK/out.log" ||
    fail "the page as $victim, calls.log planted, ended with $code: $(cat "$WORK/err.log")"
  # shellcheck disable=SC2059
  grep -qF "call log calls.log: 1 call(s) could not be written ($(printf "$refused" calls.log))" \
    "$WORK/err.log" || fail "the refused call log was told as: $(cat "$WORK/err.log")"

  code=$(page_in_shared "$victim" "$attacker" modem.log)
  [ "$code" != 2 ] && grep -qF '"ATDT5551234,123' "$WORK/out.log" ||
    fail "the page as $victim, modem.log planted, ended with $code: $(cat "$WORK/err.log")"
  # shellcheck disable=SC2059
  grep -qF "$(printf "$refused" modem.log)" "$WORK/err.log" ||
    fail "the refused modem log was told as: $(cat "$WORK/err.log")"
  [ ! -e "$WORK/shared/pwned" ] || fail "the contact's text was run"

  # The attacker's PHONE.DAT, a link to a list of its own with a number of its choosing: the
  # victim's page reads no contact through it, says whose link it is, and dials nothing.
  rm -rf "$WORK/shared" "$WORK/theirs"
  mkdir -m 1777 "$WORK/shared"
  mkdir -m 755 "$WORK/theirs"
  printf '1\r\n' >"$WORK/shared/modem.dat"
  printf '%-15s%-35s%-2s%-15s\r\n' ONCALL 9009999 1 123 >"$WORK/theirs/PHONE.DAT"
  chmod 644 "$WORK/shared/modem.dat" "$WORK/theirs/PHONE.DAT"
  setpriv --reuid="$attacker" --regid=nogroup --clear-groups \
    ln -s "$WORK/theirs/PHONE.DAT" "$WORK/shared/PHONE.DAT"
  code=0
  (cd "$WORK/shared" && timeout 60 setpriv --reuid="$victim" --regid="$(id -g "$victim")" \
    --clear-groups "$BIN" page ONCALL </dev/null >"$WORK/out.log" 2>"$WORK/err.log") || code=$?
  [ "$code" = 1 ] || fail "the page as $victim through $attacker's PHONE.DAT ended with $code"
  ! grep -qF 9009999 "$WORK/out.log" || fail "the planted list's number was dialled"
  # shellcheck disable=SC2059
  grep -qF "no phone list: PHONE.DAT: $(printf "$refused" ./PHONE.DAT)" "$WORK/err.log" ||
    fail "the refused PHONE.DAT was told as: $(cat "$WORK/err.log")"
done
pass
