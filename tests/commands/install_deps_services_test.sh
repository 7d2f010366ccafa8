# The package step leaves no service enabled or running that was not before. Against a system of
# stand-ins (apt-get, dpkg-query, sudo, systemctl, update-rc.d and an init script, in a folder
# of their own): while apt-get installs, a policy forbids every start; a service the install
# enabled, by systemd's link and the init scripts', is disabled again and stopped; a service
# enabled before stays; the policy goes afterwards, and an administrator's own stays untouched.
source "$(dirname "$0")/lib.sh"

ROOT=$WORK/root
mkdir -p "$WORK/bin" "$ROOT/usr/sbin" "$ROOT/etc/init.d" "$ROOT/etc/rc2.d" \
  "$ROOT/etc/systemd/system/multi-user.target.wants"
wants=$ROOT/etc/systemd/system/multi-user.target.wants
ln -s /lib/systemd/system/cron.service "$wants/cron.service"
stub() { cat >"$WORK/bin/$1"; chmod 755 "$WORK/bin/$1"; }
stub dpkg-query <<'STUB'
#!/bin/sh
echo "unknown ok not-installed"
STUB
stub sudo <<'STUB'
#!/bin/sh
exec "$@"
STUB
# Installing enables the serial server as its package does, and says what a start would meet.
stub apt-get <<STUB
#!/bin/sh
[ "\$1" = install ] || exit 0
if [ -x "$ROOT/usr/sbin/policy-rc.d" ]; then
  "$ROOT/usr/sbin/policy-rc.d" ser2net start; echo "policy \$?" >>"$WORK/events.log"
else
  echo "no policy" >>"$WORK/events.log"
fi
ln -s /lib/systemd/system/ser2net.service "$wants/ser2net.service"
ln -s ../init.d/ser2net "$ROOT/etc/rc2.d/S01ser2net"
STUB
# Under a running systemd the script asks systemctl whether the service runs: it does.
stub systemctl <<STUB
#!/bin/sh
[ "\$1" = is-active ] && exit 0
echo "systemctl \$*" >>"$WORK/events.log"
[ "\$1" = disable ] && rm -f "$wants/\$3"
exit 0
STUB
stub update-rc.d <<STUB
#!/bin/sh
echo "update-rc.d \$*" >>"$WORK/events.log"
mv "$ROOT/etc/rc2.d/S01\$1" "$ROOT/etc/rc2.d/K01\$1"
STUB
cat >"$ROOT/etc/init.d/ser2net" <<STUB
#!/bin/sh
echo "init.d \$1" >>"$WORK/events.log"
STUB
chmod 755 "$ROOT/etc/init.d/ser2net"

run_deps() {
  INSTALL_DEPS_ROOT=$ROOT PATH="$WORK/bin:$PATH" bash "$SOURCE/tools/install-deps" tests \
    >"$WORK/deps.log" 2>&1 || fail "install-deps failed"
}
run_deps
grep -qx "policy 101" "$WORK/events.log" || fail "no policy forbade starts: $(cat "$WORK/events.log")"
[ ! -e "$ROOT/usr/sbin/policy-rc.d" ] || fail "the policy was left in place"
[ ! -e "$wants/ser2net.service" ] || fail "ser2net is still enabled for systemd"
[ ! -e "$ROOT/etc/rc2.d/S01ser2net" ] || fail "ser2net is still enabled for the init scripts"
[ -L "$wants/cron.service" ] || fail "a service enabled before was disabled"
grep -qx "update-rc.d ser2net disable" "$WORK/events.log" || fail "$(cat "$WORK/events.log")"
grep -qxE "init.d stop|systemctl stop ser2net(.service)?" "$WORK/events.log" ||
  fail "ser2net, running, was not stopped: $(cat "$WORK/events.log")"
grep -q "ser2net, enabled by its package, is disabled again" "$WORK/deps.log" ||
  fail "no word of ser2net: $(cat "$WORK/deps.log")"

# An administrator's policy is theirs: used as it is and left.
rm -f "$wants/ser2net.service" "$ROOT"/etc/rc2.d/*ser2net "$WORK/events.log"
printf '#!/bin/sh\n# the administrator'"'"'s\nexit 101\n' >"$ROOT/usr/sbin/policy-rc.d"
chmod 755 "$ROOT/usr/sbin/policy-rc.d"
before=$(cat "$ROOT/usr/sbin/policy-rc.d")
run_deps
[ "$(cat "$ROOT/usr/sbin/policy-rc.d")" = "$before" ] || fail "the administrator's policy changed"
[ ! -e "$wants/ser2net.service" ] || fail "ser2net is still enabled under the administrator's policy"
pass
