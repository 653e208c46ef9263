#!/usr/bin/env bash
# The damaged-data sweep: every data file the build staged is deleted, cut in half, or has 64
# bytes in its middle overwritten, and the program starts on it headless, to the start screen
# and to the battle at Ashmere, as many starts at a time as the machine has cores
# (KESTRUNE_DAMAGE_JOBS says otherwise; KESTRUNE_DAMAGE_ONLY=<regular expression> limits the
# files). Prints how the starts ended, by damage, and exits 1 when a start is silent about its
# damage, a refusal names another file than the damaged one, or a start crashes or hangs.
# Usage: bash tools/damaged-data.sh [build folder]   (default build; needs python3 and strace)
set -euo pipefail
exec python3 "$(dirname "$0")/damaged-data.py" "$@"
