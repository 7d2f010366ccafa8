# make -j test on a machine missing the tools: the package step ends before anything is
# configured. The stand-in package step waits for a configure to start (it must not, until the
# step is over) and the stand-in cmake records when it runs.
source "$(dirname "$0")/lib.sh"

mkdir "$WORK/bin"
cat >"$WORK/bin/cmake" <<STUB
#!/bin/sh
echo configure >>"$WORK/order.txt"
exit 1
STUB
cat >"$WORK/deps" <<STUB
#!/bin/bash
echo deps-start >>"$WORK/order.txt"
end=\$((SECONDS + 2))
until grep -q configure "$WORK/order.txt" || ((SECONDS >= end)); do sleep 0.05; done
echo deps-end >>"$WORK/order.txt"
STUB
chmod +x "$WORK/bin/cmake" "$WORK/deps"
PATH="$WORK/bin:$PATH" make -j4 -C "$SOURCE" test BUILD="$WORK/build" DEPS="$WORK/deps" \
  >"$WORK/make.log" 2>&1 && fail "the stand-in cmake cannot succeed"
order=$(tr '\n' ' ' <"$WORK/order.txt")
case "$order" in
  "deps-start deps-end configure"*) ;;
  *) fail "configured while the package step ran: $order" ;;
esac
pass
