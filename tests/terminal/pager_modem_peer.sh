# A modem calling a numeric pager, as a peer on the far end of a pty (run by socat): it echoes each
# command line, answers a dial command with the reply given as $1 (none when empty), and when the
# escape's first "+" comes it aborts the call with NO CARRIER, as a modem waiting for a carrier
# that a pager never gives does. With PEER_LOG set, each dial command and +++ is appended there, one
# a line, so a test can tell the calls on the line apart.
reply=$1
log() { [ -z "${PEER_LOG:-}" ] || printf '%s\n' "$1" >>"$PEER_LOG"; }
while IFS= read -r -d $'\r' line; do
  printf '%s\r' "$line"
  case "$line" in
  *ATD* | *atd*)
    log "$line"
    [ -n "$reply" ] && printf '\r\n%s\r\n' "$reply"
    while IFS= read -r -n 1 c; do [ "$c" = + ] && break; done
    log +++
    printf '\r\nNO CARRIER\r\n'
    # The rest of the escape, so that it does not run into the next command line.
    IFS= read -r -n 2 -t 1 c || true
    ;;
  esac
done
