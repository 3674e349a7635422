#!/bin/sh
# Installs, with apt-get, whatever of the build and test dependencies is missing.
# Safe to run again: packages already present are left alone.
set -eu

PACKAGES="
cmake ninja-build ccache g++ pkg-config git
qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev qtscript5-dev libqt5webkit5-dev
libusb-1.0-0-dev
qttools5-dev qttools5-dev-tools qhelpgenerator-qt5 qtmultimedia5-dev qtdeclarative5-dev libqt5svg5-dev
liblua5.1-0-dev libcrypto++-dev libhidapi-dev libqcustomplot-dev
libbenchmark-dev openssl libsecret-1-dev libcurl4-openssl-dev python3-aiosmtpd
xvfb xauth
openbox xterm x11-utils x11-xserver-utils xdotool xdg-utils
libx11-dev libxtst-dev libxext-dev libxfixes-dev libxrandr-dev libxres-dev libxss-dev
libpulse-dev pulseaudio pulseaudio-utils libasound2-dev libasound2-plugins dbus python3-dbusmock libqt5multimedia5-plugins
libatspi2.0-dev at-spi2-core python3-gi gir1.2-gtk-3.0 gir1.2-gtk-4.0 gir1.2-atspi-2.0
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing
