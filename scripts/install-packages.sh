#!/usr/bin/env bash
# Installs those of the given Debian packages that are missing (as root, with
# apt-get). Refreshes the package lists once, only when something is missing.
set -euo pipefail
missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "zembra: missing packages ${missing[*]}; run as root or install them first" >&2
  exit 1
fi
echo "zembra: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Another apt-get or dpkg (an unattended upgrade, a second script) may hold
# the locks for minutes: apt-get waits for dpkg's lock (DPkg::Lock::Timeout),
# and the update, whose lock on the package lists apt-get does not wait
# for, is tried again until that lock is free.
lock_wait=900
apt=(apt-get -o DPkg::Lock::Timeout="$lock_wait")
waited=0
while ! errors=$("${apt[@]}" update -qq 2>&1 >/dev/null); do
  if ! grep -q 'Could not get lock' <<<"$errors" || [ "$waited" -ge "$lock_wait" ]; then
    echo "$errors" >&2
    exit 1
  fi
  [ "$waited" -gt 0 ] || echo "zembra: waiting for another apt-get to finish" >&2
  sleep 5
  waited=$((waited + 5))
done
[ -z "$errors" ] || echo "$errors" >&2
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
