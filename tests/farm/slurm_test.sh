#!/usr/bin/env bash
# The farm command on a real Slurm cluster: starts a private one-node cluster (munged, slurmctld and slurmd
# with every file in a temporary folder, nothing read from /etc), submits a 20-frame scene in chunks of 4
# with `stratova farm slurm`, waits for the job array, and checks that every file equals the same frame
# rendered locally, byte for byte. Every daemon it started is stopped by its process id.
#
#   slurm_test.sh STRATOVA EXAMPLE_SOURCES
# Exit code 77 (skipped) when not run as root: the daemons then cannot run jobs as their own user.
set -euo pipefail
stratova="$1"
sources="$2"

if [ "$(id -u)" -ne 0 ]; then
  echo "slurm_test: the private cluster runs as root; skipped"
  exit 77
fi
for tool in munged mungekey slurmctld slurmd sbatch squeue scontrol scancel; do
  command -v "$tool" >/dev/null || { echo "slurm_test: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
PATH="$PATH:/usr/sbin"

dir="$(mktemp -d /tmp/stratova-slurm.XXXXXX)"
chmod 0755 "$dir"
pids=()

# Ends a process we started, or a job process left behind, by its id, after checking that the id still
# names the program we expect (ids wrap).
stop_pid() {
  local pid="$1" name="$2" i
  for i in $(seq 1 50); do
    [ -r "/proc/$pid/stat" ] || return 0
    # A process that has ended but is not yet reaped is a zombie: state Z.
    [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = "Z" ] && return 0
    [ "$i" -eq 1 ] || sleep 0.1
    if [ "$i" -eq 20 ] || [ "$i" -eq 40 ]; then
      grep -q "$name" "/proc/$pid/comm" 2>/dev/null || return 0
      kill "$([ "$i" -eq 40 ] && echo -KILL || echo -TERM)" "$pid" 2>/dev/null || true
    fi
  done
}

cleanup() {
  set +e
  export SLURM_CONF="$dir/slurm.conf"
  if [ -n "${ctld_pid:-}" ]; then
    scancel --quiet --full "${job:-0}" 2>/dev/null
    scontrol shutdown >/dev/null 2>&1
  fi
  for entry in "${pids[@]}"; do
    stop_pid "${entry%%:*}" "${entry#*:}"
    wait "${entry%%:*}" 2>/dev/null
  done
  # slurmstepd ignores SIGTERM and may outlive slurmd: end what still carries this cluster's SLURM_CONF.
  for env in /proc/[0-9]*/environ; do
    pid="${env#/proc/}"; pid="${pid%/environ}"
    [ "$pid" != "$$" ] || continue
    if { tr '\0' '\n' <"$env"; } 2>/dev/null | grep -qx "SLURM_CONF=$dir/slurm.conf"; then
      name="$(cat "/proc/$pid/comm" 2>/dev/null)"
      case "$name" in slurmstepd | stratova | sh | bash) kill -KILL "$pid" 2>/dev/null ;; esac
    fi
  done
  if [ "${keep:-0}" = 1 ]; then echo "slurm_test: logs kept in $dir"; else rm -rf "$dir"; fi
}
trap cleanup EXIT

# Munge, the cluster's authentication, on a socket of its own.
mkdir -m 0755 "$dir/munge" "$dir/state" "$dir/spool" "$dir/out" "$dir/local"
mungekey -c -k "$dir/munge.key"
chmod 0600 "$dir/munge.key"
munged --foreground --force --origin=127.0.0.1 --socket="$dir/munge/munge.sock" --key-file="$dir/munge.key" \
  --pid-file="$dir/munged.pid" --log-file="$dir/munged.log" --seed-file="$dir/munge.seed" >"$dir/munged.out" 2>&1 &
pids+=("$!:munged")

node_line="$(slurmd -C | head -n 1)"
node="$(sed -n 's/^NodeName=\([^ ]*\).*/\1/p' <<<"$node_line")"
port=$((20000 + RANDOM % 20000))
cat >"$dir/slurm.conf" <<CONF
ClusterName=stratova
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.sock
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SchedulerParameters=batch_sched_delay=0
MailProg=/bin/true
$node_line NodeAddr=127.0.0.1
PartitionName=main Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$dir/slurm.conf"
for i in $(seq 1 50); do [ -S "$dir/munge/munge.sock" ] && break; sleep 0.1; done
slurmctld -D -i >"$dir/slurmctld.out" 2>&1 &
ctld_pid=$!
pids+=("$ctld_pid:slurmctld")
slurmd -D -N "$node" >"$dir/slurmd.out" 2>&1 &
pids+=("$!:slurmd")
for i in $(seq 1 100); do
  sinfo -h -o %T 2>/dev/null | grep -qx idle && break
  [ "$i" -lt 100 ] || { echo "slurm_test: the node never became idle"; keep=1; exit 1; }
  sleep 0.2
done

# A 20-frame turntable, small enough to render in moments.
cat >"$dir/shot.json" <<SCENE
{
  "composition": {"width": 128, "height": 72, "frameRate": 10, "duration": 2},
  "source": "$sources/logo.png",
  "controls": {"Depth": 40, "Rotation Y": [{"frame": 0, "value": 0}, {"frame": 19, "value": 340, "ease": "ease"}]}
}
SCENE
job="$("$stratova" farm slurm "$dir/shot.json" --frames 0-19 --chunk 4 -o "$dir/out/shot_####.png" --threads 1)"
[[ "$job" =~ ^[0-9]+$ ]] || { echo "slurm_test: no job id from the farm command: $job"; keep=1; exit 1; }
echo "slurm_test: submitted job $job"

"$stratova" render --scene "$dir/shot.json" --frames 0-19 -o "$dir/local/shot_####.png" --quiet >/dev/null

for i in $(seq 1 600); do
  [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break
  [ "$i" -lt 600 ] || { echo "slurm_test: the job array did not finish in 120 s"; keep=1; exit 1; }
  sleep 0.2
done

failed=0
for f in $(seq -f "%04g" 0 19); do
  if ! cmp -s "$dir/local/shot_$f.png" "$dir/out/shot_$f.png"; then
    echo "slurm_test: frame $f from the farm differs from the local render or is missing"
    failed=1
  fi
done
tasks="$(ls "$dir/out"/stratova-"$job"_*.log 2>/dev/null | wc -l)"
if [ "$tasks" -ne 5 ]; then
  echo "slurm_test: expected the logs of 5 array tasks, found $tasks"
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  cat "$dir/out"/*.log 2>/dev/null | tail -n 20
  keep=1
  exit 1
fi
echo "slurm_test: 20 frames in 5 chunks equal the local render"
