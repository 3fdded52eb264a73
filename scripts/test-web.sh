#!/usr/bin/env bash
# The viewer in a real browser: builds the page (scripts/build-web.sh) into
# build/web and the native zembra command, then drives Debian's Chromium,
# headless, with playwright-core (tests/web): every model and two morphs
# meshed in the page against the native command's triangle counts and STL
# bytes, bad input, cancellation, the field slice, no console errors.
# Screenshots go to out/web-test/.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$ZEMBRA_ROOT"
trap 'echo "test-web: FAILED (line $LINENO: $BASH_COMMAND)" >&2' ERR

# Debian's Chromium (playwright-core downloads no browser); the driver
# package is the one ChromeDriver-based tools expect beside it.
bash scripts/install-packages.sh "${ZEMBRA_BUILD_PACKAGES[@]}" chromium chromium-driver
bash scripts/build-web.sh build/web
cmake --preset release >/dev/null
cmake --build --preset release --target zembra_cli --parallel "$(zembra_jobs)"
node --test tests/web/
echo "test-web: the viewer meshes every shape in Chromium with the native command's bytes"
