#!/usr/bin/env bash
# Installs the Debian packages that qenc's build and tests need, only when one
# is missing. Safe to run again: with everything present it does nothing.
set -euo pipefail

packages=(
  g++ make cmake ninja-build pkg-config git
  clang                # compiles the generated C headers in the header tests (beside gcc and g++)
  nlohmann-json3-dev   # JSON value tree
  libcli11-dev         # command-line parsing
  libfmt-dev           # message formatting
  zlib1g-dev           # CRC-32
  libicu-dev           # Unicode properties and case mapping
  libyaml-dev          # target profile files (keeps duplicate keys and scalar styles)
  libpng-dev libjpeg62-turbo-dev libgif-dev libwebp-dev  # image decoding, JPEG encoding
  libfreetype-dev libharfbuzz-dev  # font loading, rasterising and shaping
  fonts-dejavu-core    # fonts the font tests and benchmarks use
  libexpat1-dev        # XML reader under the SVG parser
  libcairo2-dev        # rasterising SVG drawings for build-time pictures
  adwaita-icon-theme   # real-world SVG icons for the tests
  libgtest-dev libgmock-dev  # tests
  libbenchmark-dev     # benchmarks under bench/
  libqoi-dev           # reference QOI implementation to cross-check our writer (tests and benchmarks only)
  strace               # the dependency-file test compares the rule with the files a run really opens
)

# `setup.sh fuzz` adds what the libFuzzer build needs: a clang whose
# front end handles std::expected, and its fuzzer runtime.
if [ "${1:-}" = "fuzz" ]; then
  packages+=(clang-19 libclang-rt-19-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
