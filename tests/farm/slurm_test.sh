#!/usr/bin/env bash
# The farm command on a real Slurm cluster: starts a private one-node cluster (munged, slurmctld and slurmd
# with every file in a temporary folder, nothing read from /etc, MaxArraySize 4, tasks bound to their CPUs)
# and submits a 20-frame scene in chunks of 4 with `stratova farm slurm` and a movie job. It checks that
#  - a submission sbatch refuses leaves no job and none of the folders it made, and one interrupted while
#    sbatch answers (a slow sbatch) cancels every job it queued and ends by the signal;
#  - the jobs carry what was asked (CPUs per task, time limit, name, tasks at once, the movie job's own
#    time limit, an upstream job waited for) and the submitted scripts are the ones --dry-run prints;
#  - the 5 chunks go in two arrays (4 + 1), the second waiting for the first, so that --max-running holds
#    for the shot, and the movie job waits for both;
#  - the tasks read the copy of the scene made at submission: editing the scene meanwhile changes nothing;
#  - a task that fails (a broken source frame) keeps the movie job from running, and the same command run
#    again submits only the chunk with frames missing: the files already written stay untouched;
#  - the logs (in --log-folder) say the host, the frames, each frame's time and caster, the frames left out
#    and the error; a task requeued appends its second attempt to its log;
#  - a task given one CPU renders with one thread (Slurm's binding), as `render` does under taskset;
#  - every frame equals the same frame rendered locally, byte for byte, and the movie matches a local
#    `stratova render -o shot.mp4` (PSNR of at least 40 dB: H.264 is lossy, a different colour conversion
#    would drop it well below).
# Every daemon it started is stopped by its process id.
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
for tool in munged mungekey slurmctld slurmd sbatch squeue scontrol scancel ffmpeg ffprobe; do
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
    [ -z "${submitted:-}" ] || scancel --quiet --full $submitted 2>/dev/null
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
mkdir -m 0755 "$dir/munge" "$dir/state" "$dir/spool" "$dir/local" "$dir/src"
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
TaskPlugin=task/affinity
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SchedulerParameters=batch_sched_delay=0
MailProg=/bin/true
MaxArraySize=4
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

fail() {
  echo "slurm_test: $*"
  keep=1
  exit 1
}

# Waits until none of the given jobs is queued or running.
wait_jobs() {
  local i
  for i in $(seq 1 600); do
    [ -z "$(squeue -h -j "$(tr ' ' , <<<"$*")" 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  fail "jobs $* did not finish in 120 s"
}

job_field() { scontrol show job "$1" | tr ' ' '\n' | awk -v key="$2" 'index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }'; }

# A 20-frame turntable over a numbered source, small enough to render in moments.
cat >"$dir/shot.json" <<SCENE
{
  "composition": {"width": 128, "height": 72, "frameRate": 10, "duration": 2},
  "source": "$dir/src/logo_####.png",
  "controls": {"Depth": 40, "Rotation Y": [{"frame": 0, "value": 0}, {"frame": 19, "value": 340, "ease": "ease"}]}
}
SCENE
for f in $(seq -f "%04g" 0 19); do cp "$sources/logo.png" "$dir/src/logo_$f.png"; done
"$stratova" render --scene "$dir/shot.json" --frames 0-19 -o "$dir/local/shot_####.png" --quiet >/dev/null
"$stratova" render --scene "$dir/shot.json" --frames 0-19 -o "$dir/local/shot.mp4" --quiet >/dev/null

logs="$dir/logs"
farm=("$stratova" farm slurm "$dir/shot.json" --frames 0-19 --chunk 4 -o "$dir/out/shot_####.png" --threads 2
  --max-running 2 --job-name shot --sbatch=--time=00:05:00 --movie-sbatch=--time=00:02:00 --log-folder "$logs"
  --movie "$dir/movie/shot.mp4")

# A submission sbatch refuses (no such partition) leaves no job and none of the folders it would use.
if "$stratova" farm slurm "$dir/shot.json" --frames 0-19 --chunk 4 -o "$dir/new/out/shot_####.png" \
  --movie "$dir/new2/shot.mp4" --partition nosuch >"$dir/refused.out" 2>&1; then
  fail "a job for a missing partition was submitted: $(cat "$dir/refused.out")"
fi
grep -q "sbatch refused the job" "$dir/refused.out" || fail "unexpected refusal: $(cat "$dir/refused.out")"
[ ! -e "$dir/new" ] && [ ! -e "$dir/new2" ] || fail "a refused submission left a folder"
[ -z "$(squeue -h)" ] || fail "a refused submission left a job: $(squeue -h)"

# A submission interrupted while sbatch answers for its second array (a slow sbatch before the real one on
# PATH): both arrays are cancelled, nothing is left, and it ends by the signal. The jobs wait an hour, so
# that none starts meanwhile.
mkdir "$dir/slow"
cat >"$dir/slow/sbatch" <<SLOW
#!/bin/sh
n=\$((\$(cat "$dir/slow/count" 2>/dev/null || echo 0) + 1))
echo "\$n" >"$dir/slow/count"
if [ "\$n" = 2 ]; then : >"$dir/slow/waiting"; sleep 2; fi
exec "$(command -v sbatch)" "\$@"
SLOW
chmod +x "$dir/slow/sbatch"
PATH="$dir/slow:$PATH" env --default-signal=INT,HUP,TERM "$stratova" farm slurm "$dir/shot.json" --frames 0-19 \
  --chunk 4 -o "$dir/stopped/shot_####.png" --sbatch=--begin=now+3600 >"$dir/stopped.out" 2>"$dir/stopped.err" &
pid=$!
for i in $(seq 1 100); do [ -e "$dir/slow/waiting" ] && break; sleep 0.1; done
kill -TERM "$pid"
set +e
{ wait "$pid"; } 2>/dev/null
status=$?
set -e
submitted="$(cat "$dir/stopped.out")"
[ "$status" = 143 ] || fail "an interrupted submission ended with $status: $(cat "$dir/stopped.err")"
[ "$(wc -l <"$dir/stopped.out")" = 2 ] || fail "the interrupted submission printed: $(cat "$dir/stopped.out")"
wait_jobs $submitted
[ ! -e "$dir/stopped" ] || fail "an interrupted submission left $(ls -a "$dir/stopped")"

# A render bound to one CPU renders with one thread.
mkdir "$dir/taskset"
taskset -c 0 "$stratova" render --scene "$dir/shot.json" --frames 0-1 -o "$dir/taskset/shot_####.png" \
  2>"$dir/taskset.err" >/dev/null
grep -qx "rendered with 1 render thread" "$dir/taskset.err" || fail "under taskset: $(cat "$dir/taskset.err")"

# The first run waits for an upstream job and meets a broken source frame in the second chunk (frames 4-7).
# The upstream job is held until the dependencies are checked, so that none is met before.
upstream="$(sbatch --parsable --hold --job-name upstream --output=/dev/null --wrap 'sleep 1')"
submitted="$upstream"
farm+=(--dependency "afterok:$upstream")
echo "not an image" >"$dir/src/logo_0006.png"
"${farm[@]}" --dry-run >"$dir/dry-run.sh"
mapfile -t ids < <("${farm[@]}")
submitted="$upstream ${ids[*]}"
# The scene edited while the jobs wait: the tasks read the copy made at submission.
cp "$dir/shot.json" "$dir/shot.json.orig"
sed -i 's/"Depth": 40/"Depth": 90/' "$dir/shot.json"
[ "${#ids[@]}" -eq 3 ] || fail "expected two array job ids and the movie's, got: ${ids[*]}"
echo "slurm_test: submitted arrays ${ids[0]} and ${ids[1]}, movie job ${ids[2]}"
record="$(ls "$dir"/out/stratova-submission-*.txt)"
for line in "array of frames 0-15: ${ids[0]}" "array of frames 16-19: ${ids[1]}" "movie job: ${ids[2]}" complete; do
  grep -qx "$line" "$record" || fail "the submission record lacks '$line': $(cat "$record")"
done

# What sbatch got is what --dry-run printed: the movie job's script with the arrays' ids in its dependency,
# the first array's but for the split (--dry-run does not ask the cluster for its MaxArraySize).
awk '/^#!\/bin\/sh$/ { n++ } { print > (dir "/dry-run." n ".sh") }' dir="$dir" "$dir/dry-run.sh"
[ -e "$dir/dry-run.2.sh" ] && [ ! -e "$dir/dry-run.3.sh" ] || fail "--dry-run did not print two scripts"
scontrol write batch_script "${ids[0]}" "$dir/submitted.1.sh" >/dev/null
scontrol write batch_script "${ids[2]}" "$dir/submitted.2.sh" >/dev/null
copy="$(sed -n 's/^scene: \(.*\), a copy of .*/\1/p' "$record")"
cmp -s "$copy" "$dir/shot.json.orig" || fail "the record names $copy, not a copy of the scene"
sed -e "s/@ARRAY_JOBS@/${ids[0]}:${ids[1]}/" -e "s|@SCENE_COPY@|$copy|" "$dir/dry-run.2.sh" |
  cmp -s - "$dir/submitted.2.sh" || fail "the movie job's script differs from --dry-run's"
sed "s|@SCENE_COPY@|$copy|" "$dir/dry-run.1.sh" | grep -v -e '--array=' -e '^  4) ' >"$dir/dry-run.1.lines"
grep -v -e '--array=' "$dir/submitted.1.sh" >"$dir/submitted.1.lines"
cmp -s "$dir/dry-run.1.lines" "$dir/submitted.1.lines" || fail "the array's script differs from --dry-run's"
grep -qx '#SBATCH --array=0-3%2' "$dir/submitted.1.sh" || fail "the first array is not tasks 0-3, 2 at once"
[ "$(job_field "${ids[0]}" JobName)" = shot ] || fail "job name: $(job_field "${ids[0]}" JobName)"
[ "$(job_field "${ids[0]}" CPUs/Task)" = 2 ] || fail "CPUs per task: $(job_field "${ids[0]}" CPUs/Task)"
[ "$(job_field "${ids[0]}" TimeLimit)" = 00:05:00 ] || fail "time limit: $(job_field "${ids[0]}" TimeLimit)"
[ "$(job_field "${ids[0]}" ArrayTaskThrottle)" = 2 ] || fail "tasks at once: $(job_field "${ids[0]}" ArrayTaskThrottle)"
[ "$(job_field "${ids[2]}" TimeLimit)" = 00:02:00 ] || fail "the movie job's own time limit"
grep -q "afterok:$upstream" <<<"$(job_field "${ids[0]}" Dependency)" ||
  fail "the first array does not wait for the upstream job: $(job_field "${ids[0]}" Dependency)"
grep -q "afterany:${ids[0]}_\*" <<<"$(job_field "${ids[1]}" Dependency)" ||
  fail "the second array does not wait for the first: $(job_field "${ids[1]}" Dependency)"
grep -q "afterok:${ids[0]}_\*.*afterok:${ids[1]}_\*" <<<"$(job_field "${ids[2]}" Dependency)" ||
  fail "the movie job does not wait for both arrays: $(job_field "${ids[2]}" Dependency)"
scontrol release "$upstream"

wait_jobs $submitted
[ "$(job_field "${ids[0]}_1" JobState)" = FAILED ] || fail "the task of frames 4-7 did not fail"
[ "$(job_field "${ids[2]}" JobState)" = CANCELLED ] || fail "the movie job: $(job_field "${ids[2]}" JobState)"
[ ! -e "$dir/movie/shot.mp4" ] || fail "a movie was made from a failed array"
[ -e "$dir/out/shot_0004.png" ] && [ ! -e "$dir/out/shot_0006.png" ] && [ ! -e "$dir/out/shot_0007.png" ] ||
  fail "the failed task should have written frame 4 but not 6 or 7: $(ls "$dir/out")"
# --max-running holds for the shot: the second array started once every task of the first had ended.
first_end="$(scontrol show job "${ids[0]}" | tr ' ' '\n' | sed -n 's/^EndTime=//p' | sort | tail -n 1)"
[[ ! "$(job_field "${ids[1]}" StartTime)" < "$first_end" ]] || fail "the second array started before the first ended"
# The logs: the host, the frames, each frame's time and caster, the error.
log="$logs/stratova-${ids[0]}_1.log"
grep -q "^stratova: array task ${ids[0]}_1, attempt 1, on $(hostname) with 2 CPUs: frames 4-7, started " "$log" &&
  grep -q "^frame 4 (1/4): $dir/out/shot_0004.png, [0-9.]* s on the CPU$" "$log" &&
  grep -q "logo_0006.png" "$log" || fail "the failed task's log: $(cat "$log")"
grep -qx "rendered with 2 render threads" "$logs/stratova-${ids[0]}_0.log" ||
  fail "a task's log: $(cat "$logs/stratova-${ids[0]}_0.log")"
written="$(find "$dir/out" -name 'shot_*.png' -printf '%f %T@ %i\n' | sort)"
[ "$(wc -l <<<"$written")" -lt 20 ] || fail "every frame was written despite the broken source frame"
echo "slurm_test: the first run wrote $(wc -l <<<"$written") frames; the task of frames 4-7 failed, the movie job was cancelled"

# The source frame mended, the same command again: only the chunk with frames missing is submitted. A
# shot of two frames without --threads goes with it: Slurm gives its task one CPU.
cp "$dir/shot.json.orig" "$dir/shot.json"
cp "$sources/logo.png" "$dir/src/logo_0006.png"
mapfile -t ids < <("${farm[@]}" 2>"$dir/rerun.err")
one="$("$stratova" farm slurm "$dir/shot.json" --frames 0-1 --chunk 2 -o "$dir/one/shot_####.png" --log-folder "$logs")"
submitted="${ids[*]} $one"
[ "${#ids[@]}" -eq 2 ] || fail "resubmission: expected the array of the chunk left and the movie job, got: ${ids[*]}"
grep -q "leaving out 4 of 5 chunks" "$dir/rerun.err" || fail "the run again said: $(cat "$dir/rerun.err")"
wait_jobs $submitted
for id in "${ids[@]}" "$one"; do
  states="$(scontrol show job "$id" | grep -o 'JobState=[A-Z_]*' | sort -u | tr '\n' ' ')"
  [ "$states" = "JobState=COMPLETED " ] || fail "job $id: $states"
done
now="$(find "$dir/out" -name 'shot_*.png' -printf '%f %T@ %i\n' | sort)"
[ -z "$(comm -23 <(echo "$written") <(echo "$now"))" ] || fail "frames written by the first run were written again"
log="$logs/stratova-${ids[0]}_1.log"
grep -q "^leaving out [0-9] frames\? already written: 4" "$log" || fail "the task run again: $(cat "$log")"
grep -q "with 1 CPUs: frames 0-1" "$logs/stratova-${one}_0.log" &&
  grep -qx "rendered with 1 render thread" "$logs/stratova-${one}_0.log" ||
  fail "a task given one CPU: $(cat "$logs/stratova-${one}_0.log")"

for f in $(seq -f "%04g" 0 19); do
  cmp -s "$dir/local/shot_$f.png" "$dir/out/shot_$f.png" || fail "frame $f differs from the local render or is missing"
done

# The movie job started after every task had ended, and its movie is the local render's.
movie_start="$(job_field "${ids[1]}" StartTime)"
[[ ! "$movie_start" < "$(job_field "${ids[0]}_1" EndTime)" ]] || fail "the movie job started before the task ended"
[ -z "$(ls "$dir/movie" | grep -v '^shot.mp4$')" ] || fail "the movie job left files: $(ls "$dir/movie")"
grep -q "^stratova: movie job ${ids[1]}, attempt 1" "$logs/stratova-movie-${ids[1]}.log" &&
  grep -q "^wrote 20 frames to $dir/movie/shot.mp4" "$logs/stratova-movie-${ids[1]}.log" ||
  fail "the movie job's log: $(cat "$logs/stratova-movie-${ids[1]}.log")"
[ "$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames,width,height,r_frame_rate \
  -of csv=p=0 "$dir/movie/shot.mp4")" = "128,72,10/1,20" ] || fail "the movie is not 20 frames of 128 x 72 at 10 fps"
psnr="$(ffmpeg -nostdin -hide_banner -i "$dir/local/shot.mp4" -i "$dir/movie/shot.mp4" -lavfi psnr -f null - 2>&1 |
  sed -n 's/.*PSNR.* average:\(inf\|[0-9][0-9.]*\).*/\1/p')"
[ -n "$psnr" ] && { [ "$psnr" = inf ] || awk -v p="$psnr" 'BEGIN { exit !(p >= 40) }'; } ||
  fail "the movie differs from a local render's (PSNR ${psnr:-unknown} dB, at least 40 expected)"

# A task requeued appends its second attempt to its log.
scontrol requeue "${ids[0]}_1"
scontrol update JobId="${ids[0]}_1" StartTime=now  # Slurm holds a requeued job back for a while
wait_jobs "${ids[0]}"
grep -q "^stratova: array task ${ids[0]}_1, attempt 2, " "$log" && grep -q "attempt 1, " "$log" ||
  fail "the requeued task's log: $(cat "$log")"

echo "slurm_test: 20 frames in two chained arrays equal the local render after a failed task ran again;" \
  "the movie followed them (PSNR $psnr dB against a local render)"
