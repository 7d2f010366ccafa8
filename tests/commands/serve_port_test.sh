# pagedial serve run by an ordinary user on SNPP's own port 444, which only root or a holder of
# CAP_NET_BIND_SERVICE may take: it stops at once with exit code 2 and says what to do instead.
source "$(dirname "$0")/lib.sh"

lowest=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)
if [ "$lowest" -le 444 ]; then
  echo "SKIP ($TEST_NAME): this system lets every user take port 444 (ip_unprivileged_port_start $lowest)"
  exit 77
fi
mkdir -m 0777 "$WORK/gateway"
printf '1\r\n' >"$WORK/gateway/modem.dat"
code=0
(cd "$WORK/gateway" && as_user timeout 20 "$BIN" serve </dev/null >"$WORK/out.log" 2>"$WORK/err.log") ||
  code=$?
[ "$code" = 2 ] || fail "exit code $code"
for words in "cannot listen on 127.0.0.1:444" "CAP_NET_BIND_SERVICE" "--listen=127.0.0.1:4444" \
  "pagedial-serve"; do
  grep -qF -- "$words" "$WORK/err.log" || fail "the message does not say \"$words\""
done
[ "$(grep -c . "$WORK/err.log")" = 1 ] || fail "more than the one line"
pass
