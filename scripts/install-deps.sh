#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark
# and fuzz. Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 5 and the QML modules the user interfaces import
  qtbase5-dev qtdeclarative5-dev qtquickcontrols2-5-dev
  qml-module-qtquick2 qml-module-qtquick-controls2 qml-module-qtquick-layouts
  qml-module-qtquick-window2 qml-module-qtquick-dialogs qml-module-qt-labs-settings
  qml-module-qtquick-templates2 qml-module-qtgraphicaleffects
  qml-module-qtquick-controls qml-module-qtquick-extras qml-module-qtquick-privatewidgets
<<<<<<< HEAD
  qml-module-qtqml qml-module-qtqml-models2 qml-module-qttest
=======
  qml-module-qtqml qml-module-qtqml-models2
  # Qt Quick Test of the QML files, and qmllint
  qml-module-qttest qtdeclarative5-dev-tools
>>>>>>> app-window
  # the fonts the studio's texts are drawn with (Latin, CJK, Thai)
  fonts-dejavu-core fonts-noto-cjk fonts-tlwg-loma-otf
  libqt5opengl5-dev
  # libraries
  libboost-dev libpolyclipping-dev libcjson-dev libusb-1.0-0-dev
  zlib1g-dev libminizip-dev
  # the studio's web client: the credential store, and OpenSSL for the TLS
  # test server of its fake web service
  qtkeychain-qt5-dev libssl-dev
  # tests and benchmarks (python3 runs the layering check)
  googletest libgtest-dev libgmock-dev libbenchmark-dev python3
  libcpp-httplib-dev
  xvfb xauth libgl1-mesa-dri mesa-utils
  # locale sources, so tests can build a decimal-comma locale with localedef
  locales
  # fuzz targets
  clang libclang-rt-14-dev
  # the network namespace of the network tests and benchmarks (ip, unshare)
  iproute2 util-linux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

run_as_root=()
if [ "$(id -u)" -ne 0 ]; then
  run_as_root=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${run_as_root[@]}" apt-get update -y
"${run_as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
