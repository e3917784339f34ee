#!/usr/bin/env bash
# Seed corpora of the fuzz harnesses, from the example scenarios and the
# golden files: make_corpora.sh SOURCE_DIR OUT_DIR makes OUT_DIR/<harness>/.
# A run-control file enters without the names of its two other files (the
# harnesses write those themselves); a whole run is its run-control file,
# parameter file and drug file, separated by lines "%%".
set -euo pipefail
src=$1
out=$2
mkdir -p "$out"/{run_control,parameter_file,drug_file,crude_file,whole_run,state_file}

# The run-control file after its second data line (comment lines start with
# '/' or '.').
after_names() {
    awk 'done >= 2 { print; next } /^[\/.]/ { next } { done++ }' "$1"
}

# Each scenario: its run-control file and the two files it names, from the
# folder it lies in.
while IFS= read -r kif; do
    dir=$(dirname "$kif")
    name=$(basename "$kif" .kif)
    names=$(awk '/^[\/.]/ { next } { print; if (++n == 2) exit }' "$kif")
    params="$dir/$(sed -n 1p <<<"$names")"
    drugs="$dir/$(sed -n 2p <<<"$names")"
    [ -f "$params" ] && [ -f "$drugs" ] || continue
    key=$(basename "$dir")_$name
    after_names "$kif" >"$out/run_control/$key"
    cp "$params" "$out/parameter_file/$key"
    cp "$drugs" "$out/drug_file/$key"
    { after_names "$kif"; echo "%%"; cat "$params"; echo "%%"; cat "$drugs"; } >"$out/whole_run/$key"
done < <(find "$src/examples" "$src/tests/golden/scenario" -name '*.kif' | sort)

# The drug files of the drug library.
for drugs in "$src"/examples/drugs/*.txt; do
    [ -f "$drugs" ] && cp "$drugs" "$out/drug_file/library_$(basename "$drugs" .txt)"
done

find "$src/tests/golden/expected" -name '*.kof' | sort | while IFS= read -r kof; do
    cp "$kof" "$out/crude_file/$(basename "$(dirname "$kof")")_$(basename "$kof")"
done

# Changes to the saved state that the harness makes itself: none, a payload
# cut short, one byte of the payload changed, one of the sealed file, and
# whole values written over fields of the payload.
printf '' >"$out/state_file/none"
printf '\001\000\004\000\000' >"$out/state_file/cut"
printf '\000\100\000\000\000\001' >"$out/state_file/payload_byte"
printf '\002\100\000\000\000\001' >"$out/state_file/file_byte"
printf '\004\100\000\000\000\006' >"$out/state_file/payload_value"
printf '\004\000\020\000\000\004\200\040\000\000\017' >"$out/state_file/payload_values"
