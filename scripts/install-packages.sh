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
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
