#!/usr/bin/env bash
# Sets a server up as a lab of the test: each candidate logs in over SSH with an
# account of their own and gets the test and nothing else; the test runs as a service
# account that alone can read the program (which holds the answer key) and the lab's
# record of attempts. Run as root, once, after installing the package; the names and
# places below can be changed through the environment.
#
#   packaging/lab/setup-lab.sh                 then, for each candidate:
#   useradd -m -G candidates -s /bin/sh ivanov     (and their SSH key or password)
set -euo pipefail

account=${LAB_ACCOUNT:-cstest}            # the service account the test runs as
group=${LAB_GROUP:-candidates}            # the candidates' group
state=${LAB_STATE:-/var/lib/cstest}       # the lab's record: $state/lab.db
program=${LAB_PROGRAM:-/usr/bin/cstest}
material=${LAB_MATERIAL:-$(dirname "$(dirname "$program")")/share/cstest}  # the installed questions
launcher=${LAB_LAUNCHER:-/usr/local/lib/cstest/lab-test}
sudoers=${LAB_SUDOERS:-/etc/sudoers.d/cstest}
sshd_conf=${LAB_SSHD_CONF:-/etc/ssh/sshd_config.d/cstest.conf}

[ "$(id -u)" -eq 0 ] || { echo "setup-lab: run as root" >&2; exit 1; }

getent group "$group" >/dev/null || groupadd "$group"
getent passwd "$account" >/dev/null ||
  useradd --system --user-group --home-dir "$state" --no-create-home --shell /usr/sbin/nologin "$account"

# The record: the service account's alone.
install -d -o "$account" -g "$account" -m 0700 "$state"

# The program holds the answer key: only root and the service account may read or run
# it. A packaged program keeps these modes through upgrades by a stat override.
if dpkg-query -S "$program" >/dev/null 2>&1; then
  dpkg-statoverride --list "$program" >/dev/null || dpkg-statoverride --update --add root "$account" 0750 "$program"
else
  chown root:"$account" "$program"
  chmod 0750 "$program"
fi

# What sudo runs as the service account: the test of the installed questions (never
# files a candidate left in a folder) on the lab's record, for the candidate sudo names
# (SUDO_USER is set by sudo itself, from the account logged in).
install -d -m 0755 "$(dirname "$launcher")"
cat > "$launcher" <<LAUNCHER
#!/bin/sh
exec $program --record $state/lab.db --material $material --candidate "\$SUDO_USER"
LAUNCHER
chmod 0755 "$launcher"

# A candidate may run that, and only that, without arguments. sudo passes TERM on; the
# locale and the two display settings the test reads go too, and nothing else.
rules=$(mktemp)
cat > "$rules" <<RULES
Defaults!$launcher env_keep += "LANG LC_ALL LC_CTYPE NO_COLOR ESCDELAY"
%$group ALL=($account) NOPASSWD: $launcher ""
RULES
visudo -cqf "$rules"
install -m 0440 -o root -g root "$rules" "$sudoers"
rm -f "$rules"

# SSH: a candidate's login runs the test and nothing else, whatever command the client
# asks for; no forwarding, no ~/.ssh/rc. When the test ends the session ends.
install -d -m 0755 "$(dirname "$sshd_conf")"
cat > "$sshd_conf" <<SSHD
Match Group $group
    ForceCommand sudo -n -u $account $launcher
    PermitTTY yes
    PermitUserRC no
    AllowTcpForwarding no
    AllowStreamLocalForwarding no
    AllowAgentForwarding no
    X11Forwarding no
    PermitTunnel no
SSHD
chmod 0644 "$sshd_conf"

echo "setup-lab: the lab is set up; reload sshd (systemctl reload ssh) to take it in" >&2
