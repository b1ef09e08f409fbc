#!/usr/bin/env bash
# check_layers.sh [--root DIR] [--globals BUILD [--objdump PROGRAM]] —
# checks the tree (or, with --globals, a build's objects) against the layer
# graph of layers.txt; scripts/check_layers.py says what is checked. Exits
# non-zero on any violation.
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/check_layers.py" "$@"
