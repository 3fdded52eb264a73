# Shared by the scripts: the project's root and the packages every build needs.
ZEMBRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZEMBRA_BUILD_PACKAGES=(g++ cmake ninja-build pkgconf binutils libgtest-dev libcli11-dev admesh libpng-dev libgif-dev zlib1g-dev libbenchmark-dev)
zembra_jobs() { nproc 2>/dev/null || echo 2; }
