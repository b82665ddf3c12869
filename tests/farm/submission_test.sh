#!/usr/bin/env bash
# `stratova farm slurm` against stand-ins for sbatch and scancel on PATH (no cluster): a stand-in sbatch keeps
# each script it is given and answers with the next job id, or waits for the test before answering, or
# refuses. It checks that
#  - each job id is printed and written to the submission record as sbatch returns it;
#  - a refusal, an interrupt (SIGTERM, SIGINT, SIGHUP while an sbatch is under way) or a standard output that
#    cannot be written cancels every job queued, the one under way included, and ends with 1 or 128 + signal;
#  - what such a submission made goes, and only that: two submissions into sibling folders of a new parent,
#    the first refused after the second has written its files, leave the second's files, folders and parent;
#  - what a task would refuse is refused before anything is submitted, and a run again submits only the
#    chunks with frames left (the movie job alone when every frame is written, nothing once the movie is);
#  - the tasks read a copy of the scene, which later edits of the scene leave alone.
#
#   submission_test.sh STRATOVA EXAMPLE_SOURCES
set -euo pipefail
stratova="$1"
sources="$2"

dir="$(mktemp -d /tmp/stratova-submission.XXXXXX)"
trap 'rm -rf "$dir"' EXIT
fail() {
  echo "submission_test: $*"
  exit 1
}

mkdir "$dir/bin" "$dir/src"
cat >"$dir/bin/sbatch" <<'STANDIN'
#!/bin/sh
# Keeps the script as job N's, then answers: STANDIN_WAIT=N waits for the file "go" first (at most 30 s),
# STANDIN_REFUSE=N refuses job N.
dir="${STANDIN_DIR:?}"
n=$(($(cat "$dir/count" 2>/dev/null || echo 0) + 1))
echo "$n" >"$dir/count"
cat >"$dir/job$n.sh"
if [ "${STANDIN_WAIT:-0}" = "$n" ]; then
  : >"$dir/waiting"
  i=0
  while [ ! -e "$dir/go" ] && [ "$i" -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
fi
if [ "${STANDIN_REFUSE:-0}" = "$n" ]; then
  echo "sbatch: error: Batch job submission failed: Invalid partition name specified" >&2
  exit 1
fi
echo "$((${STANDIN_FIRST_ID:-100} + n))"
STANDIN
cat >"$dir/bin/scancel" <<'STANDIN'
#!/bin/sh
echo "$*" >>"${STANDIN_DIR:?}/scancel"
STANDIN
cat >"$dir/bin/scontrol" <<'STANDIN'
#!/bin/sh
echo "MaxArraySize            = 2"
STANDIN
chmod +x "$dir/bin/"*
export PATH="$dir/bin:$PATH"

cat >"$dir/shot.json" <<'SCENE'
{
  "composition": {"width": 32, "height": 18, "frameRate": 10, "duration": 1},
  "source": "src/logo_####.png",
  "controls": {"Depth": 10}
}
SCENE
for f in $(seq -f "%04g" 0 9); do cp "$sources/logo.png" "$dir/src/logo_$f.png"; done

# A fresh stand-in state for one submission.
standin() {
  rm -rf "$dir/st.$1"
  mkdir "$dir/st.$1"
  echo "$dir/st.$1"
}
submit() { "$stratova" farm slurm "$dir/shot.json" --frames 0-9 --chunk 2 --movie "$dir/$1/movie/shot.mp4" \
  -o "$dir/$1/frames/shot_####.png" "${@:2}"; }
wait_for() {
  local i
  for i in $(seq 1 300); do [ -e "$1" ] && return 0; sleep 0.1; done
  fail "$1 never appeared"
}
# Nothing left of a submission to $1 but the new parent folders it did not make.
left_nothing() {
  [ ! -e "$dir/$1" ] || fail "$2 left $(find "$dir/$1")"
}

# 5 chunks, at most 2 tasks an array: three arrays and the movie job.
st="$(standin plain)"
STANDIN_DIR="$st" submit plain >"$st/out" 2>"$st/err" || fail "the submission failed: $(cat "$st/err")"
[ "$(cat "$st/out")" = "$(printf '101\n102\n103\n104')" ] || fail "job ids printed: $(cat "$st/out")"
record="$(ls "$dir"/plain/frames/stratova-submission-*.txt)"
for line in "array of frames 0-3: 101" "array of frames 4-7: 102" "array of frames 8-9: 103" "movie job: 104" complete; do
  grep -qx "$line" "$record" || fail "the record lacks '$line': $(cat "$record")"
done
grep -q "afterok:101:102:103" "$st/job4.sh" || fail "the movie job does not wait for the arrays"
[ ! -e "$st/scancel" ] || fail "a whole submission cancelled jobs"
# The tasks read the copy; editing the scene changes the next submission's copy, never this one's.
copy="$(sed -n "s/.*'--scene' '\([^']*\)'.*/\1/p" "$st/job1.sh")"
cmp -s "$copy" "$dir/shot.json" || fail "the tasks read $copy, not a copy of the scene"
cp "$dir/shot.json" "$dir/shot.json.orig"
sed -i 's/"Depth": 10/"Depth": 20/' "$dir/shot.json"
st2="$(standin edited)"
STANDIN_DIR="$st2" submit plain >/dev/null 2>&1 || fail "the second submission failed"
cmp -s "$copy" "$dir/shot.json.orig" || fail "editing the scene changed the copy queued tasks read"
copy2="$(sed -n "s/.*'--scene' '\([^']*\)'.*/\1/p" "$st2/job1.sh")"
[ "$copy2" != "$copy" ] && cmp -s "$copy2" "$dir/shot.json" || fail "the edited scene was not copied anew"
cp "$dir/shot.json.orig" "$dir/shot.json"

# Refused, interrupted, or unable to print the ids: every job queued is cancelled, nothing is left.
for case in "refused:1:2:" "refused-first:1:1:" "TERM:143:2:TERM" "INT:130:3:INT" "HUP:129:4:HUP"; do
  IFS=: read -r name code job signal <<<"$case"
  st="$(standin "$name")"
  if [ -z "$signal" ]; then
    set +e
    STANDIN_DIR="$st" STANDIN_REFUSE="$job" submit "$name" >"$st/out" 2>"$st/err"
    status=$?
    set -e
  else
    # Started with the signals' default actions: a shell starts background commands with SIGINT ignored.
    STANDIN_DIR="$st" STANDIN_WAIT="$job" env --default-signal=INT,HUP,TERM "$stratova" farm slurm \
      "$dir/shot.json" --frames 0-9 --chunk 2 --movie "$dir/$name/movie/shot.mp4" \
      -o "$dir/$name/frames/shot_####.png" >"$st/out" 2>"$st/err" &
    pid=$!
    wait_for "$st/waiting"
    kill "-$signal" "$pid"
    sleep 0.3
    : >"$st/go"  # sbatch answers; the job it queued is cancelled with the others
    set +e
    { wait "$pid"; } 2>/dev/null
    status=$?
    set -e
  fi
  [ "$status" = "$code" ] || fail "$name: exit code $status, expected $code: $(cat "$st/err")"
  if [ -z "$signal" ]; then queued="$(seq -s ' ' 101 $((100 + job - 1)))"; else queued="$(seq -s ' ' 101 $((100 + job)))"; fi
  [ "$(tr '\n' ' ' <"$st/out" | sed 's/ $//')" = "$queued" ] || fail "$name: ids printed: $(cat "$st/out"), queued: $queued"
  if [ -n "$queued" ]; then
    [ "$(cat "$st/scancel" 2>/dev/null)" = "$queued" ] || fail "$name: cancelled '$(cat "$st/scancel" 2>/dev/null)', queued '$queued'"
  else
    [ ! -e "$st/scancel" ] || fail "$name: cancelled jobs when none was queued"
  fi
  left_nothing "$name" "$name"
done
st="$(standin full)"
set +e
STANDIN_DIR="$st" submit full >/dev/full 2>"$st/err"
status=$?
set -e
[ "$status" = 1 ] && grep -q "cannot print the job id 101" "$st/err" || fail "ids to a full output: $status $(cat "$st/err")"
[ "$(cat "$st/scancel")" = 101 ] || fail "ids to a full output: the job was not cancelled"
left_nothing full "a submission whose ids could not be printed"

# Two submissions into sibling folders of a new parent: the first waits in sbatch, the second is submitted
# and its tasks write, then the first is refused. Its own files and folder go; the parent and the second's
# files stay.
sta="$(standin a)"
stb="$(standin b)"
STANDIN_DIR="$sta" STANDIN_WAIT=2 STANDIN_REFUSE=2 "$stratova" farm slurm "$dir/shot.json" --frames 0-9 --chunk 2 \
  -o "$dir/newproj/shot010/shot_####.png" >"$sta/out" 2>"$sta/err" &
pid=$!
wait_for "$sta/waiting"
STANDIN_DIR="$stb" STANDIN_FIRST_ID=200 "$stratova" farm slurm "$dir/shot.json" --frames 0-9 --chunk 2 \
  -o "$dir/newproj/shot020/shot_####.png" >"$stb/out" 2>"$stb/err" || fail "submission B: $(cat "$stb/err")"
cp "$dir/src/logo_0000.png" "$dir/newproj/shot020/shot_0000.png"
echo "a task's log" >"$dir/newproj/shot020/stratova-201_0.log"
b_files="$(cd "$dir/newproj/shot020" && ls | sort)"
: >"$sta/go"
set +e
wait "$pid"
status=$?
set -e
[ "$status" = 1 ] || fail "submission A: exit code $status: $(cat "$sta/err")"
[ "$(cat "$sta/scancel")" = 101 ] || fail "submission A did not cancel its first array"
[ ! -e "$dir/newproj/shot010" ] || fail "submission A left $(ls -a "$dir/newproj/shot010")"
[ "$(cd "$dir/newproj/shot020" && ls | sort)" = "$b_files" ] || fail "submission B's files changed: $(ls "$dir/newproj/shot020")"

# What a task would refuse is refused before anything is submitted.
st="$(standin checks)"
mv "$dir/src/logo_0007.png" "$dir/logo_0007.png"
set +e
STANDIN_DIR="$st" submit checks >"$st/out" 2>"$st/err"
status=$?
set -e
[ "$status" = 2 ] && grep -q "logo_0007.png: the source frame of frame 7 does not exist" "$st/err" ||
  fail "a missing source frame: $status $(cat "$st/err")"
mv "$dir/logo_0007.png" "$dir/src/logo_0007.png"
set +e
STANDIN_DIR="$st" "$stratova" farm slurm "$dir/shot.json" --frames 0-9 --chunk 2 -o "$dir/src/logo_####.png" \
  >"$st/out" 2>"$st/err"
status=$?
set -e
[ "$status" = 2 ] && grep -q "the source frame of frame 0" "$st/err" || fail "-o over the source: $status $(cat "$st/err")"
set +e
STANDIN_DIR="$st" submit checks --max-memory 1 >"$st/out" 2>"$st/err"
status=$?
set -e
[ "$status" = 2 ] && grep -q "more than the memory limit of 1 MiB (--max-memory 1 sets it for each task)" "$st/err" ||
  fail "a render beyond --max-memory: $status $(cat "$st/err")"
[ ! -e "$st/count" ] && [ ! -e "$dir/checks" ] || fail "a refused check submitted or made something"

# Run again, only the chunks with frames left are submitted; with every frame and the movie written, nothing.
for f in 0 1 2 3 6; do cp "$dir/src/logo_000$f.png" "$dir/plain/frames/shot_000$f.png"; done
st="$(standin again)"
STANDIN_DIR="$st" submit plain >"$st/out" 2>"$st/err" || fail "the run again failed: $(cat "$st/err")"
grep -q "leaving out 2 of 5 chunks, every frame of them already written; submitting 3" "$st/err" ||
  fail "the run again did not say what it left out: $(cat "$st/err")"
# Chunks 4-5 and 6-7 are tasks 0 and 1 of the second array of two chunks, 8-9 task 0 of the third.
grep -qx "#SBATCH --array=0-1" "$st/job1.sh" && grep -qx "  0) frames='4-5' ;;" "$st/job1.sh" &&
  grep -qx "  1) frames='6-7' ;;" "$st/job1.sh" && grep -qx "#SBATCH --array=0" "$st/job2.sh" &&
  grep -qx "  0) frames='8-9' ;;" "$st/job2.sh" && grep -q "afterok:101:102$" "$st/job3.sh" ||
  fail "the run again did not submit chunks 4-5, 6-7 and 8-9 alone: $(cat "$st"/job*.sh)"
for f in 4 5 7 8 9; do cp "$dir/src/logo_000$f.png" "$dir/plain/frames/shot_000$f.png"; done
st="$(standin movie)"
STANDIN_DIR="$st" submit plain >"$st/out" 2>"$st/err" || fail "the run for the movie alone failed"
[ "$(cat "$st/count")" = 1 ] && grep -q "'encode'" "$st/job1.sh" && ! grep -q -- "--dependency" "$st/job1.sh" ||
  fail "with every frame written, the movie job alone was not submitted: $(cat "$st"/job*.sh)"
cp "$dir/src/logo_0000.png" "$dir/plain/movie/shot.mp4"
st="$(standin done)"
STANDIN_DIR="$st" submit plain >"$st/out" 2>"$st/err" || fail "the run with everything written failed"
[ ! -e "$st/count" ] && [ ! -s "$st/out" ] && grep -q "is already written: nothing submitted" "$st/err" ||
  fail "a run with everything written submitted: $(cat "$st/out" "$st/err")"

echo "submission_test: ids recorded as they came; refusals and interrupts cancelled every job and removed only their own"
