#!/usr/bin/env bash
# Sets a server up as a lab of the test: each candidate logs in over SSH with an
# account of their own and gets the test and nothing else; the test runs as a service
# account that alone can read the program (which holds the answer key) and the lab's
# record of attempts. Run as root after installing the package; the names and places
# below can be changed through the environment.
#
#   packaging/lab/setup-lab.sh                 then, for each candidate:
#   useradd -m -G candidates -s /bin/sh ivanov     (and their SSH key or password)
#
# The lab's record is a file of the service account's ($LAB_STATE/lab.db), or, with
# LAB_RECORD, a PostgreSQL database that several lab servers share:
#   LAB_RECORD=postgresql://cstest@exam.school/cstest packaging/lab/setup-lab.sh
# with the role's password, if it needs one, in the service account's ~/.pgpass
# ($LAB_STATE/.pgpass, mode 0600), never in the URI, which the launcher shows to all.
#
# It checks everything it needs before it changes anything. A run that fails half-way
# says what failed and leaves what it made; run it again once that is mended: it can
# be run any number of times. Last, it asks the SSH server what a candidate's login
# would get, and calls the lab set up only if that is the lab's block.
set -Eeuo pipefail
export LC_ALL=C
umask 022

account=${LAB_ACCOUNT:-cstest}            # the service account the test runs as
group=${LAB_GROUP:-candidates}            # the candidates' group
state=${LAB_STATE:-/var/lib/cstest}       # the service account's home, and its record: $state/lab.db
record=${LAB_RECORD:-}                    # a PostgreSQL URI for the record instead
program=${LAB_PROGRAM:-/usr/bin/cstest}
material=${LAB_MATERIAL:-$(dirname "$(dirname "$program")")/share/cstest}  # the installed questions
launcher=${LAB_LAUNCHER:-/usr/local/lib/cstest/lab-test}
sudoers=${LAB_SUDOERS:-/etc/sudoers.d/cstest}
sshd_conf=${LAB_SSHD_CONF:-/etc/ssh/sshd_config.d/cstest.conf}
sshd_main=${LAB_SSHD_MAIN:-/etc/ssh/sshd_config}   # the SSH server's main configuration
attempts=${LAB_ATTEMPTS:-1}               # the attempts a candidate may begin, besides those granted
shuffle=${LAB_SHUFFLE:-0}                 # 1: each attempt shows the answers in an order of its own

# The bytes of an arrow key can arrive apart over a network link; a wait this long
# after Esc keeps them one key, and a lone Esc still ends the test soon after.
escape_delay_ms=500
# A link gone silent (a laptop asleep, Wi-Fi lost) is given up after this many checks
# unanswered, one every so many seconds: within about a minute the old session ends
# and the candidate can log in again and resume.
client_alive_seconds=15
client_alive_misses=4

say() { echo "setup-lab: $*" >&2; }
refuse() { say "$*"; exit 1; }
shown() { printf '%q' "$1"; }

# ---- Checks: nothing is changed before they all pass.

[ "$(id -u)" -eq 0 ] || refuse "run as root"

# The tools the lab needs, each found once, by its full path, with the package that
# brings it.
declare -A tool_path
for tool in sudo:sudo visudo:sudo sshd:openssh-server; do
  name=${tool%%:*} package=${tool#*:}
  tool_path[$name]=$(command -v "$name") ||
    refuse "$name is missing: install the package $package (apt-get install $package) and run the set-up again"
done

# Names and paths go into shell commands, the sudo rule and the SSH block; these
# characters need no quoting in any of them but for spaces, which each is given.
name_pattern='^[a-z_][a-z0-9_-]{0,31}$'
path_pattern='^/[A-Za-z0-9 ._+/-]*$'
check_name() {
  [[ $2 =~ $name_pattern ]] ||
    refuse "$1=$(shown "$2"): a name is lowercase Latin letters, digits, _ and -, at most 32, not starting with a digit or -"
}
check_path() {
  [[ $2 == /* ]] || refuse "$1=$(shown "$2"): the path must be absolute"
  [[ $2 =~ $path_pattern ]] ||
    refuse "$1=$(shown "$2"): a path may hold only Latin letters, digits, spaces and . _ + - /"
}
# As the program's --attempts takes it: a whole number from 1 to 100.
[[ $attempts =~ ^[1-9][0-9]{0,2}$ ]] && [ "$attempts" -le 100 ] ||
  refuse "LAB_ATTEMPTS=$(shown "$attempts"): the attempts a candidate may begin are a whole number from 1 to 100"
[[ $shuffle =~ ^[01]$ ]] || refuse "LAB_SHUFFLE=$(shown "$shuffle"): 1 shows each attempt's answers in an order of its own, 0 in the questions' order"
shuffle_option=$([ "$shuffle" = 1 ] && echo " --shuffle" || true)
check_name LAB_ACCOUNT "$account"
check_name LAB_GROUP "$group"
# The service account's group may read the program, and so the key.
[ "$group" != "$account" ] ||
  refuse "LAB_GROUP=$group is the service account's own group, which can read the answer key: name the candidates' group apart"
for setting in LAB_STATE:state LAB_PROGRAM:program LAB_MATERIAL:material LAB_LAUNCHER:launcher \
               LAB_SUDOERS:sudoers LAB_SSHD_CONF:sshd_conf LAB_SSHD_MAIN:sshd_main; do
  variable=${setting#*:}
  check_path "${setting%%:*}" "${!variable}"
done
for name in "${!tool_path[@]}"; do check_path "$name (found on PATH)" "${tool_path[$name]}"; done

# A URI goes into the launcher, which every account can read, as one shell word.
uri_pattern='^postgres(ql)?://[A-Za-z0-9._~:@/?&=%+,-]*$'
if [ -n "$record" ]; then
  [[ $record =~ $uri_pattern ]] ||
    refuse "LAB_RECORD=$(shown "$record"): a record's URI starts with postgresql:// and holds only Latin letters, digits and . _ ~ : @ / ? & = % + , -"
  if [[ $record =~ ^postgres(ql)?://[^@/]*:[^@/]*@ || $record =~ [?\&]password= ]]; then
    refuse "LAB_RECORD holds a password, which every account could read in the launcher: put it in the service account's ~/.pgpass ($state/.pgpass, mode 0600) and leave it out of the URI"
  fi
fi

[ -f "$program" ] || refuse "LAB_PROGRAM=$(shown "$program"): there is no program there"
[ -d "$material" ] || refuse "LAB_MATERIAL=$(shown "$material"): there is no folder of questions there"
[ -f "$sshd_main" ] || refuse "LAB_SSHD_MAIN=$(shown "$sshd_main"): the SSH server's main configuration is not there"

# The service account may be one an earlier run made, never a person's.
first_uid=$(awk '$1 == "UID_MIN" { print $2 }' /etc/login.defs 2>/dev/null)
if uid=$(id -u "$account" 2>/dev/null) && { [ "$uid" -eq 0 ] || [ "$uid" -ge "${first_uid:-1000}" ]; }; then
  refuse "the account $account (uid $uid) is not a system account: name the service account with LAB_ACCOUNT"
fi

# ---- Changes.

scratch=$(mktemp -d)
probe=""   # the throwaway candidate of the last check, while it exists
clean_up() {
  rm -rf "$scratch"
  if [ -n "$probe" ]; then userdel "$probe" || say "remove the check's account by hand: userdel $probe"; fi
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
# BASH_COMMAND is, in a trap, the command that set it off.
failed() { say "failed (status $1): $BASH_COMMAND; what was made so far stays: mend that and run the set-up again"; }
trap 'failed $?' ERR

# Writes standard input to `file` with `mode`: made whole in the scratch folder first.
put() {
  local file=$1 mode=$2
  cat > "$scratch/draft"
  mkdir -p "$(dirname "$file")"
  install -m "$mode" -o root -g root "$scratch/draft" "$file"
}
# A word for sh: the paths hold no quote, so single quotes keep one whole.
sh_word() { printf "'%s'" "$1"; }
# A word for sudoers, where a space inside a word is escaped.
sudoers_word() { printf '%s' "${1// /\\ }"; }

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
# (SUDO_USER is set by sudo itself, from the account logged in), who may begin the lab's
# number of attempts and those the examiner grants (cstest allow). Every program is
# named by its full path, so that no PATH chooses what runs.
put "$launcher" 0755 <<LAUNCHER
#!/bin/sh
ESCDELAY=$escape_delay_ms
export ESCDELAY
exec $(sh_word "$program") --record $(sh_word "${record:-$state/lab.db}") --material $(sh_word "$material") --attempts $attempts$shuffle_option --candidate "\$SUDO_USER"
LAUNCHER

# A candidate may run that, and only that, without arguments. sudo passes TERM on; the
# locale and the display setting the test reads go too, and nothing else.
cat > "$scratch/rules" <<RULES
Defaults!$(sudoers_word "$launcher") env_keep += "LANG LC_ALL LC_CTYPE NO_COLOR"
%$group ALL=($account) NOPASSWD: $(sudoers_word "$launcher") ""
RULES
"${tool_path[visudo]}" -cf "$scratch/rules" >/dev/null
put "$sudoers" 0440 < "$scratch/rules"

# SSH: a candidate's login runs the test and nothing else, whatever command the client
# asks for; no forwarding, no ~/.ssh/rc; a silent link is noticed. When the test ends
# the session ends. Each setting as the block has it; the check below finds each, in
# lowercase, among the settings in force.
ssh_settings=(
  "ForceCommand $(sh_word "${tool_path[sudo]}") -n -u $account $(sh_word "$launcher")"
  "PermitTTY yes"
  "PermitUserRC no"
  "AllowTcpForwarding no"
  "AllowStreamLocalForwarding no"
  "AllowAgentForwarding no"
  "X11Forwarding no"
  "PermitTunnel no"
  "ClientAliveInterval $client_alive_seconds"
  "ClientAliveCountMax $client_alive_misses"
)
{
  echo "Match Group $group"
  printf '    %s\n' "${ssh_settings[@]}"
} | put "$sshd_conf" 0644

# ---- The last check: what sudo and the SSH server give a candidate. Both apply a
# group's rules only to a real member, so a locked member is made for the check alone.

useradd --system --no-create-home --home-dir / --shell /usr/sbin/nologin --password '!' \
  --no-user-group --groups "$group" "lab-check-$$"
probe=lab-check-$$

"${tool_path[sudo]}" -n -l -U "$probe" -u "$account" "$launcher" >/dev/null 2>&1 ||
  refuse "sudo does not let a candidate run $launcher: sudo reads $sudoers only from its sudoers.d folder, under a name without a dot or ~ (LAB_SUDOERS)"

effective=$("${tool_path[sshd]}" -T -f "$sshd_main" -C "user=$probe,host=localhost,addr=127.0.0.1" 2>&1) ||
  refuse "the SSH server cannot read its configuration: $effective"
unapplied=()
for setting in "${ssh_settings[@]}"; do
  key=${setting%% *}
  grep -qFx -- "${key,,} ${setting#* }" <<<"$effective" || unapplied+=("$key")
done
if [ ${#unapplied[@]} -gt 0 ]; then
  included=$sshd_conf
  [[ $sshd_conf == *.conf ]] && included="$(dirname "$sshd_conf")/*.conf"
  refuse "the lab is NOT set up: the SSH server does not apply $sshd_conf to a candidate (not in force: ${unapplied[*]}), so a candidate's commands would run. Add the line
    Include \"$included\"
near the top of $sshd_main, before any Match block, and run the set-up again"
fi

# A record on a server: the service account must reach it as the test will, with the
# password of its ~/.pgpass, and its role make the record's tables there, which an
# import of an empty record does. Each candidate's program keeps one connection for the
# whole test, since the candidate's lock lives in it: a transaction-mode pooler does
# not serve.
if [ -n "$record" ]; then
  : > "$scratch/empty.db"
  chmod 0644 "$scratch/empty.db"
  chmod 0711 "$scratch"
  reached=$("${tool_path[sudo]}" -n -H -u "$account" "$program" import "$scratch/empty.db" --record "$record" 2>&1 >/dev/null) ||
    refuse "the lab's record cannot be used by $account: $reached
Mend it (the role's password in $state/.pgpass, mode 0600, owned by $account; the role's rights, see man cstest) and run the set-up again"
  say "every candidate's program keeps one connection to the record's server: its max_connections must be at least the number of candidates on all the lab servers together, with the examiners' and the server's reserved ones"
fi

say "the lab is set up; reload sshd (systemctl reload ssh) to take it in"
