# Prints those of the Debian packages named in $@ that are not installed.
missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# Installs the Debian packages named in $@ that are missing (sudo when not root).
ensure_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# python3 checks the Lithuanian catalogue; lrelease (qt6-l10n-tools) compiles Qt's texts.
BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config libcli11-dev qt6-base-dev libgl-dev python3 qt6-l10n-tools)
# The Linux tests, the sanitizer build and the .deb's checks.
LINUX_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev xvfb xauth
  coreutils locales python3 lintian appstream desktop-file-utils x11-utils unzip binutils dpkg-dev
  qt6-qpa-plugins)
# The writer's crash and attack tests: a system-call trace, a second user.
LINUX_TEST_PACKAGES+=(strace passwd)
# Both Windows builds (GoogleTest from its sources), their tests under Wine,
# the MSI and the zips.
# The web page: Debian's emscripten (system libraries prebuilt, works offline),
# the browser its test drives, and node with npm for puppeteer-core (the
# machine's own node is used when it has one).
WEB_PACKAGES=(emscripten chromium unzip)
command -v npm >/dev/null 2>&1 || WEB_PACKAGES+=(nodejs npm)
WINDOWS_PACKAGES=(googletest g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 xvfb xauth wixl msitools x11-utils
  unzip binutils)
