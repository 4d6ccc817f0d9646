#!/bin/sh
# Installs the Debian packages the build (argument "build") or the tests need,
# when they are missing and we run as root.
set -e
need=""
check() { command -v "$1" >/dev/null 2>&1 || need="$need $2"; }
check cmake cmake
check g++ g++
check make make
[ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
check pkg-config pkg-config
[ -f /usr/include/lua5.4/lua.h ] || need="$need liblua5.4-dev"
if [ "$1" != build ]; then
  check python3 python3
  check tmux tmux
  check sx lrzsz
  check kermit ckermit
  check gkermit gkermit
  # Everyday programs and terminal peers that the end-to-end tests run on a line.
  check socat socat
  # A U-Boot board in QEMU: the boot loader's serial loaders as peers.
  check qemu-system-arm qemu-system-arm
  [ -f /usr/lib/u-boot/qemu_arm/u-boot.bin ] || need="$need u-boot-qemu"
  check vttest vttest
  check dialog dialog
  check vim vim
  check less less
  check nano nano
  check htop htop
  check top procps
  check man man-db
  check dpkg-deb dpkg
  # The fuzz targets: clang and its libFuzzer runtime.
  check clang++ clang
  ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1 ||
    need="$need libclang-rt-14-dev"
fi
[ -z "$need" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing:$need"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq $need
else
  echo "Missing packages:$need (run as root, or install them with apt-get)" >&2
  exit 1
fi
