"""What the Python benchmarks share: a free port, private folders for the
programs, starting vireon and waiting until it listens, facts of a running
process, and stopping the programs started (always by their ids)."""

import os
import socket
import subprocess
import time


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on right now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def private_env(work, folders=("run", "config", "home")):
    """The environment with runtime, configuration and home folders of its own
    below `work` (created here, with any further `folders`)."""
    env = dict(os.environ)
    for name in folders:
        os.mkdir(os.path.join(work, name), 0o700)
    env.update(XDG_RUNTIME_DIR=os.path.join(work, "run"), XDG_CONFIG_HOME=os.path.join(work, "config"),
               HOME=os.path.join(work, "home"))
    return env


def wait_listening(port, process=None, tries=400):
    """Waits until something accepts on the port; a process that ends
    meanwhile, or a port still closed after `tries` attempts, ends the bench."""
    for _ in range(tries):
        if process is not None and process.poll() is not None:
            raise SystemExit("vireon ended at start")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("vireon did not listen")


def start_vireon(vireon, work, env, name="config", extra_ini="", stdout=None, stderr=None, preexec_fn=None):
    """Starts vireon with a configuration file of its own (`name`.ini in
    `work`, a free port, access open and `extra_ini`) and waits until it listens. Its
    standard input stays an open pipe, so it serves until it is stopped.
    Returns the process and its port."""
    port = free_port()
    ini = os.path.join(work, name + ".ini")
    with open(ini, "w") as f:
        # The bench's loopback clients are not signed in.
        f.write("[server]\nport=%d\naccess=open\n%s" % (port, extra_ini))
    p = subprocess.Popen([vireon, "-config", ini], env=env, stdin=subprocess.PIPE, stdout=stdout, stderr=stderr,
                         preexec_fn=preexec_fn)
    try:
        wait_listening(port, p)
    except SystemExit:
        stop(p)
        raise
    return p, port


def stop(process):
    """Ends a process this bench started, by its id, and reaps it."""
    if process.poll() is None:
        process.kill()
    process.wait()


def process_facts(pid):
    """Threads, resident memory (KiB) and open descriptors of a process."""
    facts = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            facts[key] = value.strip()
    return int(facts["Threads"]), int(facts["VmRSS"].split()[0]), len(os.listdir("/proc/%d/fd" % pid))
