# Installs the Debian packages named in $@ that are missing (sudo when not root).
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# Making and checking the packages (MSI, zip, .deb): test packages too.
PACKAGING_PACKAGES=(wixl msitools lintian appstream desktop-file-utils x11-utils unzip binutils dpkg-dev
  qt6-qpa-plugins)
BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config libcli11-dev qt6-base-dev libgl-dev)
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev googletest clang-14 libclang-rt-14-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 xvfb xauth coreutils
  locales python3)
# The writer's crash and attack tests: a system-call trace, a second user.
TEST_PACKAGES+=(strace passwd)
