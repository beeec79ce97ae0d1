#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for the screening tests and for
# trying `ovira-batch --slurm` without a computing centre. No systemd: munged
# runs as user munge, slurmctld and slurmd as root, every file in one state
# folder, ports on localhost. Needs Debian's slurm-wlm and munge, and root.
#
#   tools/slurm-cluster.sh start    # prints the SLURM_CONF line to export
#   tools/slurm-cluster.sh status
#   tools/slurm-cluster.sh stop     # stops the daemons it started, by pid
#
# OVIRA_SLURM_DIR (default /tmp/ovira-slurm) holds slurm.conf, the munge key
# and socket, state, spool, logs and the daemons' pid files;
# OVIRA_SLURM_PORT is slurmctld's port, slurmd uses the next; unset, start
# takes the first free pair from 16817 on (a cluster that runs keeps its own).
set -euo pipefail

dir=${OVIRA_SLURM_DIR:-/tmp/ovira-slurm}
conf=$dir/slurm.conf

# Whether something listens on a port of localhost.
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The port: as given, as the running cluster's slurm.conf has it, or the
# first pair that nothing listens on.
choose_port() {
  if [ -n "${OVIRA_SLURM_PORT:-}" ]; then echo "$OVIRA_SLURM_PORT"; return; fi
  if running_pid "$dir/slurmctld.pid" >/dev/null && [ -s "$conf" ]; then
    sed -n 's/^SlurmctldPort=//p' "$conf"
    return
  fi
  local p
  for ((p = 16817; p < 16917; p += 2)); do
    if ! port_in_use "$p" && ! port_in_use $((p + 1)); then echo "$p"; return; fi
  done
  echo 16817
}
node=$(hostname -s)

die() { echo "slurm-cluster.sh: error: $*" >&2; exit 1; }

# The pid recorded in a pid file, if that process still runs.
running_pid() {
  local file=$1 pid
  [ -s "$file" ] || return 1
  pid=$(cat "$file")
  [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

port=$(choose_port)

# Waits up to $2 seconds for a condition command to succeed.
wait_for() {
  local what=$1 seconds=$2; shift 2
  for _ in $(seq $((seconds * 10))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  die "$what did not come up within $seconds s; see the logs in $dir"
}

write_conf() {
  local cpus mem
  cpus=$(nproc)
  # Memory the node offers to jobs (MB): what the machine has, less 512 MB.
  mem=$(awk '/^MemTotal:/ { m = int($2 / 1024) - 512; print (m > 256 ? m : 256) }' /proc/meminfo)
  cat >"$conf" <<CONF
# Written by tools/slurm-cluster.sh: one node, this machine, localhost only.
ClusterName=ovira
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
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
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
MpiDefault=none
ReturnToService=2
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MaxArraySize=10001
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=debug Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
}

start() {
  [ "$(id -u)" -eq 0 ] || die "run as root (slurmctld and slurmd run as root, munged as user munge)"
  command -v slurmctld >/dev/null && command -v munged >/dev/null \
    || die "slurm-wlm and munge are not installed (apt-get install slurm-wlm munge)"
  if running_pid "$dir/slurmctld.pid" >/dev/null; then
    echo "slurm-cluster.sh: already running in $dir" >&2
    echo "export SLURM_CONF=$conf"
    return 0
  fi
  rm -rf "$dir/state" "$dir/spool"  # no jobs left over from an earlier cluster
  mkdir -p "$dir/state" "$dir/spool" "$dir/munge"
  chmod 755 "$dir"
  chown munge:munge "$dir/munge"
  chmod 755 "$dir/munge"   # munged wants its socket folder open to all
  if [ ! -s "$dir/munge/munge.key" ]; then
    runuser -u munge -- mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null
  fi
  runuser -u munge -- munged --socket="$dir/munge/munge.socket" \
    --key-file="$dir/munge/munge.key" --pid-file="$dir/munge/munged.pid" \
    --log-file="$dir/munge/munged.log" --seed-file="$dir/munge/munged.seed"
  wait_for munged 10 test -S "$dir/munge/munge.socket"
  write_conf
  export SLURM_CONF=$conf
  slurmctld -f "$conf"
  wait_for slurmctld 20 scontrol ping
  slurmd -f "$conf" -N "$node"
  wait_for "the node $node" 30 bash -c "sinfo -h -N -o '%T' | grep -Eq '^(idle|mixed|allocated)'"
  echo "slurm-cluster.sh: node $node with $(nproc) CPUs up in $dir" >&2
  echo "export SLURM_CONF=$conf"
}

stop() {
  local name pid
  for name in slurmd.pid slurmctld.pid munge/munged.pid; do
    if pid=$(running_pid "$dir/$name"); then
      kill "$pid"
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
      echo "slurm-cluster.sh: stopped ${name%.pid} ($pid)" >&2
    fi
  done
  return 0
}

status() {
  local name pid up=0
  for name in munge/munged.pid slurmctld.pid slurmd.pid; do
    if pid=$(running_pid "$dir/$name"); then echo "${name##*/}: running ($pid)"; up=$((up + 1))
    else echo "${name##*/}: not running"; fi
  done
  if [ "$up" -eq 3 ]; then SLURM_CONF=$conf sinfo; fi
  [ "$up" -eq 3 ]
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  *) echo "usage: tools/slurm-cluster.sh start|stop|status" >&2; exit 2 ;;
esac
