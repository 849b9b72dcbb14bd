# Shared by the scripts: install what is missing, configure and build.
# shellcheck shell=bash

# Everything the build, the tests, the fuzzers, the benchmarks and the sample run need. OpenSSL's
# libcrypto signs with DKIM and makes Message-IDs, gumbo reads pages for their text; the tests
# verify signatures with dkimpy (keys made by the openssl command) and score mail with SpamAssassin;
# the window keeps a remembered password in the desktop's keyring through QtKeychain; SQLite holds the
# suppression store; GMime parses the reports read back from the mailbox, which libcurl reaches over
# IMAP and POP3, and the tests keep that mailbox in a private Dovecot.
CORVANE_PACKAGES=(
  g++ cmake make ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libidn2-dev libsqlite3-dev
  clang libclang-rt-14-dev
  libgumbo-dev
  qt6-base-dev libgl1-mesa-dev fonts-arphic-uming xvfb xauth
  python3 python3-aiosmtpd
  libssl-dev openssl stunnel4 socat
  postfix time
  qtkeychain-qt6-dev
  python3-dkim spamassassin
  libmagic-dev
  libgmime-3.0-dev libcurl4-openssl-dev dovecot-imapd dovecot-pop3d
)

# What ./scripts/package needs beside CORVANE_PACKAGES, which hold debian/control's Build-Depends
# (dpkg-checkbuilddeps says so before a package build), and what scripts/package-test checks the
# packages with.
CORVANE_PACKAGING_PACKAGES=(
  dpkg-dev debhelper git
  lintian appstream desktop-file-utils man-db bash-completion
)

# install_packages [PACKAGE...]: those named, else CORVANE_PACKAGES.
install_packages() {
  local wanted=("$@") missing=()
  [ ${#wanted[@]} -gt 0 ] || wanted=("${CORVANE_PACKAGES[@]}")
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Postfix is installed for its smtp-sink and smtp-source tools only; no mail system is set up.
  echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
