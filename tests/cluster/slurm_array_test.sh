#!/usr/bin/env bash
# The job-array script on a real one-node Slurm cluster that this test starts and stops: munged,
# slurmctld and slurmd run as root in a temporary folder (their own sockets, ports, state and
# logs; nothing of the system's is used). sbatch --array=0-2 of packaging/cluster/upscale-array.sbatch
# over one tree must write every photo once, each task with its report and its share.
#   slurm_array_test.sh TOOL MODEL SBATCH_SCRIPT
# Ends with 0, with 1 and the reason, or with 77 (skipped) and the reason where Slurm cannot run.
set -euo pipefail
tool=$(realpath "$1") model=$(realpath "$2") script=$(realpath "$3")

skip() { echo "SKIPPED: $*" >&2; exit 77; }
for command in munged mungekey slurmctld slurmd sbatch squeue sinfo scontrol scancel python3 convert; do
  command -v "$command" >/dev/null || skip "$command is not installed (scripts/deps.sh installs slurmctld, slurmd and munge)"
done
[ "$(id -u)" -eq 0 ] || skip "the cluster's daemons run as root here, and this test does not"

work=$(mktemp -d)
chmod 755 "$work"  # munged wants the folder of its socket open to all
export SLURM_CONF="$work/slurm.conf"
cleanup() {
  if [ -s "$work/slurmctld.pid" ]; then
    timeout 20 scancel --quiet --full --user=root 2>/dev/null || true
  fi
  # The daemons this test started, by the pid files they wrote: asked to end together, then
  # waited for (ended for good after ten seconds).
  local pids=() pid file
  for file in slurmd slurmctld munged; do
    [ -s "$work/$file.pid" ] && pids+=("$(cat "$work/$file.pid")")
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  for log in "$work"/*.log "$work"/run/orv-upscale-*.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}

# munge: a key of our own and a socket in the folder.
mungekey --create --keyfile="$work/munge.key" >/dev/null 2>&1 || fail "mungekey could not make a key"
munged --socket="$work/munge.socket" --key-file="$work/munge.key" --pid-file="$work/munged.pid" \
  --log-file="$work/munged.log" --seed-file="$work/munged.seed" || skip "munged does not start here (see above)"

# Two free ports, so that runs of this test in other builds do not meet.
read -r controller_port node_port < <(python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in held))')
node=$(hostname -s)
mkdir -p "$work/state" "$work/spool"
cat >"$SLURM_CONF" <<CONF
ClusterName=orvtest
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge.socket
SlurmctldPort=$controller_port
SlurmdPort=$node_port
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SchedulerParameters=sched_interval=1
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=orv Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld -i || skip "slurmctld does not start here: $(tail -n 3 "$work/slurmctld.log" 2>/dev/null)"
slurmd || skip "slurmd does not start here: $(tail -n 3 "$work/slurmd.log" 2>/dev/null)"
for _ in $(seq 300); do
  [ "$(sinfo --noheader --format=%T 2>/dev/null)" = idle ] && break
  sleep 0.1
done
[ "$(sinfo --noheader --format=%T 2>/dev/null)" = idle ] ||
  skip "the node did not become idle: $(sinfo --noheader --format='%T %E' 2>&1 | head -n 1)"

# A tree whose names a shell would misread: blanks, quotes, a dollar sign, a leading dash.
src="$work/photos of 'the' \"studio\" \$HOME"
mkdir -p "$src/2019/card1" "$src/2019/card2" "$src/-2020" "$src/.hidden"
photos=("2019/card1/IMG_0001.png" "2019/card2/IMG_0001.png" "2019/card1/b;c.png" "-2020/x y.png"
        "-2020/\$(touch pwned).png" "top.png" "2019/z.png")
seed=0
for photo in "${photos[@]}"; do
  seed=$((seed + 1))
  convert -seed "$seed" -size 9x7 plasma: -depth 8 "$src/$photo"
done
convert -size 9x7 xc:red "$src/.hidden/hidden.png"
echo "not a photo" >"$src/2019/notes.txt"
dest="$work/-upscaled results"
mkdir -p "$work/run"
cd "$work/run"
job=$(ORV_UPSCALE="$tool" APPDATA="$work/appdata" \
  sbatch --parsable --array=0-2 "$script" "$src" "$dest" --model "$model" --scale 4) || fail "sbatch refused the job"
# The queue lists the array until its last task has ended (sbatch --wait would look far less often).
for _ in $(seq 1500); do
  [ -z "$(squeue --noheader --jobs="$job" 2>/dev/null)" ] && break
  sleep 0.2
done
[ -z "$(squeue --noheader --jobs="$job" 2>/dev/null)" ] || fail "the job array did not end within five minutes"
states=$(scontrol --oneliner show job "$job" | grep -o 'JobState=[A-Z]* .*ExitCode=[0-9:]*' | sed 's/ .*ExitCode=/ /' | sort | uniq -c)
[ "$(echo "$states" | tr -s ' ')" = " 3 JobState=COMPLETED 0:0" ] || fail "the tasks did not all end with 0: $states"
if [ -e pwned ] || [ -e "$work/pwned" ]; then fail "a photo's name was run as a command"; fi

# Every photo written once, where one run would have put it.
python3 - "$src" "$dest" "$work/run" "${photos[@]}" <<'PY' || fail "the results or the reports are not as one run's"
import glob, json, os, struct, sys
src, dest, run, photos = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
expected = {os.path.join(os.path.dirname(p), os.path.splitext(os.path.basename(p))[0] + "_upscaled.png") for p in photos}
found = {os.path.relpath(os.path.join(d, f), dest) for d, _, files in os.walk(dest) for f in files}
assert found == expected, (sorted(found), sorted(expected))
for name in expected:
    with open(os.path.join(dest, name), "rb") as png:  # the size in the PNG's header chunk
        assert struct.unpack(">8x4x4sII", png.read(24)) == (b"IHDR", 36, 28), name
reports = sorted(glob.glob(os.path.join(run, "orv-upscale-*.jsonl")))
assert len(reports) == 3, reports
inputs = []
for report in reports:
    lines = [json.loads(line) for line in open(report, encoding="utf-8")]
    assert all(line["status"] == "written" for line in lines), lines
    inputs += [os.path.relpath(line["input"], src) for line in lines]
assert sorted(inputs) == sorted(photos), (inputs, photos)
logs = sorted(glob.glob(os.path.join(run, "orv-upscale-*.log")))
for task, log in enumerate(logs):
    text = open(log, encoding="utf-8").read()
    assert f"shard {task}/3 (from SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT)" in text, text
print(f"{len(photos)} photos written once by 3 tasks; reports {', '.join(map(os.path.basename, reports))}")
PY
