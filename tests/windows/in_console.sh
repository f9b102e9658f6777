#!/usr/bin/env bash
# Runs a command under a pseudo-terminal:  in_console.sh COMMAND [ARGUMENTS...]
# Under wine a console program whose standard streams are a terminal gets a
# console window, which wine draws on the terminal: what the program wrote
# to its console comes out on this script's standard output, with the
# terminal's escape sequences and "\r" in it.
set -euo pipefail
exec script -qec "$(printf '%q ' "$@")" /dev/null
