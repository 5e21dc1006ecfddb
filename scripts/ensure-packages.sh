#!/usr/bin/env bash
# Installs the Debian packages that building and testing brix need. As root it runs apt-get; otherwise it
# prints the exact apt-get line and stops.
set -euo pipefail
packages=(g++ cmake make git libgtest-dev googletest ocl-icd-opencl-dev opencl-headers pocl-opencl-icd
          clang libclang-rt-dev python3)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "brix needs these packages; install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
