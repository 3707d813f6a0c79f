# Bounded waits for the scripts, sourced by them: nothing a script waits for
# may keep it waiting forever. Messages start with the script's own name.

script_name=$(basename "$0")

now_us() { echo "${EPOCHREALTIME/./}"; }

# wait_for SECONDS WHAT COMMAND...
# Runs COMMAND every 0.1 s until it succeeds. After SECONDS it says what it
# gave up waiting for and ends the script with status 1 (its EXIT trap runs).
wait_for() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$(($(now_us) + seconds * 1000000))
    until "$@"; do
        if [ "$(now_us)" -ge "$deadline" ]; then
            echo "$script_name: gave up waiting for $what after $seconds s" >&2
            exit 1
        fi
        sleep 0.1
    done
}

# True when PID is gone or only a zombie waiting for its parent to reap it
# (kill -0 still succeeds on one of those).
process_gone() {
    local state
    state=$(sed -n 's/^[0-9]* (.*) \(.\) .*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 0
    [ -z "$state" ] || [ "$state" = Z ]
}

# stop_process PID WHAT [SECONDS]
# SIGTERM, then up to SECONDS (10) for it to end, then SIGKILL; reaps it.
# Never ends the script: it is meant for EXIT traps too.
stop_process() {
    local pid=$1 what=$2 seconds=${3:-10}
    kill -TERM "$pid" 2>/dev/null || true
    local deadline=$(($(now_us) + seconds * 1000000))
    until process_gone "$pid"; do
        if [ "$(now_us)" -ge "$deadline" ]; then
            echo "$script_name: $what did not end within $seconds s of SIGTERM; killing it" >&2
            kill -KILL "$pid" 2>/dev/null || true
            break
        fi
        sleep 0.1
    done
    wait "$pid" 2>/dev/null || true
}

# quietly COMMAND...: for wait_for, a command whose output while it is not
# ready yet is noise.
quietly() { "$@" >/dev/null 2>&1; }
