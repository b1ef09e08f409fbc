#!/usr/bin/env bash
# fuzz_seeds_test.sh BUILD — every fuzz target of the build BUILD that names
# a seed folder gets that folder from scripts/fuzz.sh, and the folder holds
# seeds; the runtime targets whose names do not spell their folder among
# them.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: fuzz_seeds_test.sh BUILD}
notes="$build/fuzz-corpus"
[ -d "$notes" ] || { echo "no seed notes in $notes" >&2; exit 1; }
failures=0
count=0
for note in "$notes"/*; do
  name=$(basename "$note")
  expected=$(head -n 1 "$note")
  got=$(QV_FUZZ_DIR="$build" bash "$top/scripts/fuzz.sh" --seeds "$name") || got="(none)"
  count=$((count + 1))
  if [ "$got" != "$expected" ]; then
    echo "$name: fuzz.sh takes '$got', its target names '$expected'"
    failures=$((failures + 1))
  elif [ ! -d "$got" ] || [ -z "$(ls -A "$got")" ]; then
    echo "$name: the seed folder '$got' is missing or empty"
    failures=$((failures + 1))
  fi
done
# Targets whose name is not their folder's: each must resolve to its own.
while read -r name folder; do
  got=$(QV_FUZZ_DIR="$build" bash "$top/scripts/fuzz.sh" --seeds "$name" 2>/dev/null) || got="(none)"
  case "$got" in
    */corpus/"$folder") ;;
    *) echo "$name: seeds from '$got', not from corpus/$folder"; failures=$((failures + 1)) ;;
  esac
done <<'TABLE'
runtime_kernel_icf_fuzz icf
runtime_kernel_locale_fuzz locale
runtime_host_embedded_config_fuzz embedded
runtime_storage_compressed_stream_fuzz compressed_stream
runtime_storage_gzip_header_fuzz gzip_header
runtime_storage_normalise_path_fuzz normalise_path
runtime_storage_rsa_verify_fuzz rsa_verify
runtime_storage_secure_storage_fuzz secure_storage
runtime_storage_socket_address_fuzz socket_address
TABLE
echo "$count targets, $failures wrong"
[ "$failures" -eq 0 ]
