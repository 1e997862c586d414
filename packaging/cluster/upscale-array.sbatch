#!/usr/bin/env bash
#SBATCH --job-name=orv-upscale
#SBATCH --output=orv-upscale-%A_%a.log
# One task of a Slurm job array that upscales a folder tree over many machines:
#
#   sbatch --array=0-(N-1) [sbatch options] packaging/cluster/upscale-array.sbatch SRC DEST [options]
#
# Every task runs orv-upscale over the whole tree SRC and takes its share of the photos, found by
# the tool from SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT, into DEST (on storage every node
# sees). The tool is the one named by ORV_UPSCALE, else orv-upscale on PATH; the model's threads
# are the CPUs Slurm gave the task (ask for more with --cpus-per-task). Each task appends its
# report, one JSON line per photo, to orv-upscale-<job>_<task>.jsonl in ORV_REPORT_DIR, else in
# the folder sbatch was run from, beside its log. options are the tool's own (--long-edge 6000,
# --format jpg, --model FILE, ...). A task that is run again skips the results that are there.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: sbatch --array=0-(N-1) upscale-array.sbatch SRC DEST [orv-upscale options]" >&2
  exit 2
fi
source_folder=$1
destination=$2
shift 2

tool=${ORV_UPSCALE:-orv-upscale}
if ! command -v -- "$tool" >/dev/null 2>&1; then
  echo "upscale-array: cannot find the tool '$tool': put orv-upscale on PATH or name it in ORV_UPSCALE" >&2
  exit 1
fi

threads=${SLURM_CPUS_PER_TASK:-${SLURM_CPUS_ON_NODE:-1}}
reports=${ORV_REPORT_DIR:-${SLURM_SUBMIT_DIR:-.}}
report="$reports/orv-upscale-${SLURM_ARRAY_JOB_ID:-${SLURM_JOB_ID:-0}}_${SLURM_ARRAY_TASK_ID:-0}.jsonl"

# Every argument is passed on as it is, never read by a shell again; "--" keeps SRC and DEST
# operands even when their names start with a dash. Options given after SRC DEST come after the
# script's own and so take their place (--threads, --report).
exec "$tool" --threads "$threads" --report "$report" "$@" -- "$source_folder" "$destination"
