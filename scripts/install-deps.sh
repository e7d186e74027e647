#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the programs need; skips apt-get
# entirely when every one is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libplist-dev libicu-dev libspng-dev zlib1g-dev libgdk-pixbuf-2.0-dev
  qt6-base-dev qt6-image-formats-plugins libgl-dev fonts-dejavu-core fonts-noto-core fonts-noto-cjk
  libglib2.0-dev libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev libssl-dev
  shared-mime-info python3-aiosmtpd libsecret-1-dev gnome-keyring dbus-daemon
  xvfb xauth xdotool desktop-file-utils libxcb1-dev
  chromium chromium-driver xdg-utils
  clang libclang-rt-dev
  pkexec
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
