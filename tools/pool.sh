# Shared by the smoke runs: runs jobs in the background, as many at a time as the machine has
# cores, each leaving its report in $results/<name>.log and its verdict as <name>.ok or
# <name>.failed. Source it after setting `results` to a temporary folder.
#   pool_run COMMAND...   starts the command once a slot is free
#   pool_verdicts NAME... waits for every job, prints the reports in the order given and
#                         returns non-zero when one failed or did not finish
pool_jobs=$(nproc)

pool_run() {
  while [ "$(jobs -rp | wc -l)" -ge "$pool_jobs" ]; do
    wait -n || true
  done
  "$@" &
}

pool_verdicts() {
  wait || true
  local name status=0
  for name in "$@"; do
    cat "$results/$name.log" 2>/dev/null || true
    if [ ! -f "$results/$name.ok" ]; then
      status=1
      [ -f "$results/$name.failed" ] || echo "$name did not finish its run"
    fi
  done
  return $status
}
