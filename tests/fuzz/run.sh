#!/usr/bin/env bash
# Runs the fuzz targets that make fuzz built.
#
#   tests/fuzz/run.sh BUILD [TARGET...]        each target for ${FUZZ_SECONDS:-60} s
#   tests/fuzz/run.sh merge BUILD [TARGET...]  folds what the runs found into tests/fuzz/corpus
#
# New seeds: tests/fuzz/make-seeds.py tests/fuzz/corpus, then a merge.
#
# A run starts from the corpus in tests/fuzz/corpus/<target> and writes what it finds to
# BUILD/fuzz/corpus/<target>, so the source tree stays as it is. A finding (a crash, a sanitizer
# report, a leak, an input slower than 5 s or above 2 GB) ends its target's run; its input is saved
# under BUILD/fuzz/findings/<target>/, the other targets still run, and the script exits 1.
# Once the fault is fixed, the input goes into tests/fuzz/regress/<target>/, which the replay
# test of make test runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
all_targets=(osc_reply json_reply http_request waveform_upload location_memory timeline_marks
    http_answer slip_decoder)

merge=false
if [ "${1:-}" = merge ]; then
    merge=true
    shift
fi
[ $# -ge 1 ] || { echo "usage: $0 [merge] BUILD [TARGET...]" >&2; exit 2; }
build="$(cd "$1" && pwd)"
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
seconds="${FUZZ_SECONDS:-60}"

# Datagrams are at most 64 KiB; everything else gets 1 MiB.
max_len() {
    case "$1" in
        osc_reply | json_reply) echo 65536 ;;
        *) echo 1048576 ;;
    esac
}

failed=()
for target in "${targets[@]}"; do
    program="$build/tests/fuzz/$target"
    [ -x "$program" ] || { echo "$program is missing: run make fuzz" >&2; exit 2; }
    seeds="$here/corpus/$target"
    found="$build/fuzz/corpus/$target"
    mkdir -p "$seeds" "$found"
    if $merge; then
        # The named inputs (make-seeds.py's) stay; of the rest, and of what the runs found, only
        # the inputs that reach something new are kept, under libFuzzer's names.
        merged="$(mktemp -d)"
        earlier="$(mktemp -d)"
        for input in "$seeds"/*; do
            [ -e "$input" ] || continue
            if [[ "$(basename "$input")" =~ ^[0-9a-f]{40}$ ]]; then
                mv "$input" "$earlier"/
            else
                cp "$input" "$merged"/
            fi
        done
        if ! "$program" -merge=1 -max_len="$(max_len "$target")" -rss_limit_mb=2048 \
            "$merged" "$earlier" "$found" 2>"$build/fuzz/merge-$target.log"; then
            mv "$earlier"/* "$seeds"/ 2>/dev/null || true
            rm -rf "$merged" "$earlier"
            echo "merge of $target failed: $build/fuzz/merge-$target.log" >&2
            exit 1
        fi
        rm -rf "$seeds" "$earlier"
        mv "$merged" "$seeds"
        chmod 755 "$seeds"
        echo "$target: $(ls "$seeds" | wc -l) inputs, $(cat "$seeds"/* | wc -c) bytes"
        continue
    fi
    findings="$build/fuzz/findings/$target"
    rm -rf "$findings"
    mkdir -p "$findings"
    log="$build/fuzz/$target.log"
    echo "== $target: ${seconds} s"
    if "$program" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
        -max_len="$(max_len "$target")" -artifact_prefix="$findings/" -print_final_stats=1 \
        "$found" "$seeds" >"$log" 2>&1; then
        grep -E '^stat::(number_of_executed_units|peak_rss_mb|new_units_added)' "$log" | tr '\n' ' '
        echo
    else
        echo "FINDING in $target (log: $log):"
        grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|.*Test unit written to)' "$log" || tail -20 "$log"
        ls "$findings"/*
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]}"
    exit 1
fi
