#!/usr/bin/env bash
# Checks the Docker source against the local Docker engine (Debian's docker.io), by hand:
#   bench/docker_engine/run.sh [build dir, default build]
# Starts the engine when none answers (root; no network, no bridge, vfs storage), imports a
# busybox image when it is missing, starts the case containers (named trawlex-check-*), runs
# docker_engine_check on them, prints its table and removes those containers again.
# shellcheck disable=SC2016 # the case scripts expand in the container's shell, not here
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "${here}/../.." && pwd)"
build="${1:-${repo}/build}"
checker="${build}/bench/docker_engine_check"
docker_cli="${DOCKER_CLI:-/usr/bin/docker}"
image="trawlex-busybox"
prefix="trawlex-check-"

die() { echo "run.sh: $*" >&2; exit 1; }

[[ -x "${checker}" ]] || die "build it first: cmake --build '${build}' --target docker_engine_check"
[[ -x "${docker_cli}" ]] || die "no docker CLI at ${docker_cli} (apt-get install docker.io)"

engine_up() { "${docker_cli}" version >/dev/null 2>&1; }

if ! engine_up; then
    command -v dockerd >/dev/null || die "no dockerd (apt-get install docker.io)"
    echo "starting dockerd (log: /tmp/dockerd.log)" >&2
    nohup dockerd --iptables=false --bridge=none --storage-driver=vfs >/tmp/dockerd.log 2>&1 &
    for _ in $(seq 1 120); do
        engine_up && break
        sleep 0.5
    done
    engine_up || die "the engine did not answer within 60 s; see /tmp/dockerd.log"
fi

if ! "${docker_cli}" image inspect "${image}" >/dev/null 2>&1; then
    busybox="$(command -v busybox || true)"
    [[ -n "${busybox}" ]] || die "no busybox (apt-get install busybox-static)"
    # The image holds busybox alone, so it must need no shared library.
    ! ldd "${busybox}" >/dev/null 2>&1 || die "${busybox} is not static (apt-get install busybox-static)"
    tree="$(mktemp -d)"
    for sub in bin tmp proc sys dev etc; do mkdir -p "${tree}/root/${sub}"; done
    cp "${busybox}" "${tree}/root/bin/busybox"
    for applet in sh printf seq head yes tr dd cat sleep echo; do
        ln -s busybox "${tree}/root/bin/${applet}"
    done
    tar -C "${tree}/root" -cf "${tree}/rootfs.tar" .
    "${docker_cli}" import "${tree}/rootfs.tar" "${image}" >/dev/null
    rm -rf -- "${tree}"
fi

cleanup() {
    local ids
    ids="$("${docker_cli}" ps -aq --filter "name=^/${prefix}")"
    if [[ -n "${ids}" ]]; then
        # shellcheck disable=SC2086 # container ids, one word each
        "${docker_cli}" rm -f ${ids} >/dev/null
    fi
}
cleanup
trap cleanup EXIT

# start NAME [docker run options...] -- SCRIPT: a detached case container; prints its id.
start() {
    local name="$1"
    shift
    local options=()
    while [[ "$1" != "--" ]]; do
        options+=("$1")
        shift
    done
    shift
    "${docker_cli}" run -d --network none --name "${prefix}${name}" "${options[@]}" "${image}" sh -c "$1"
}

# xs N: the container's command for N bytes of "x".
xs() { printf 'head -c %d /dev/zero | %s' "$1" "tr '\\0' x"; }

id_stdout="$(start stdout -- 'for i in $(seq 1 50); do echo "line $i of short stdout"; done')"
id_stderr="$(start stderr -- 'for i in $(seq 1 20); do echo "  err line $i  " >&2; done')"
id_crlf="$(start crlf -- 'printf "a crlf line\r\n\nafter the empty line\n"')"
id_json="$(start json20k -- "printf '{\"msg\":\"'; $(xs 19990); printf '\"}\\n'")"
id_2m="$(start line2m -- "$(xs 2097152); echo")"
id_20m="$(start line20m -- "$(xs 20971520); echo")"
id_tty="$(start tty20k -t -- "$(xs 20000); echo")"
id_none="$(start nolog --log-driver none -- 'echo written to no log')"

# Let these end before the source follows them.
for id in "${id_stdout}" "${id_stderr}" "${id_crlf}" "${id_json}" "${id_2m}" "${id_20m}" "${id_tty}" "${id_none}"; do
    timeout 60 "${docker_cli}" wait "${id}" >/dev/null || die "container ${id} did not end"
done
# These run on; checked first, so that the source takes their lines as they come. The quiet one
# writes two Java-style lines and then nothing: the second shows only once the stream is quiet.
id_quiet="$(start quiet -- 'echo "2024-05-01 10:00:00.123 INFO [main] com.example.App - started"; echo "2024-05-01 10:00:01.456 WARN [main] com.example.App - quiet from here"; sleep 600')"
id_running="$(start running -- 'i=0; while :; do i=$((i+1)); echo "tick $i"; sleep 1; done')"

"${checker}" --docker "${docker_cli}" \
    --case "running, stop at 3" "${id_running}" out 3 \
    --case "quiet Java, stop at 2" "${id_quiet}" out 2 \
    --case "short stdout" "${id_stdout}" out 0 \
    --case "stderr only" "${id_stderr}" err 0 \
    --case "CRLF + empty line" "${id_crlf}" out 0 \
    --case "20,000-byte JSON" "${id_json}" out 0 \
    --case "2 MiB line" "${id_2m}" out 0 \
    --case "20 MiB line" "${id_20m}" out 0 \
    --case "tty 20,000 bytes" "${id_tty}" out 0 \
    --case "--log-driver none" "${id_none}" out 0 \
    --case "no such container" "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef" out 0
