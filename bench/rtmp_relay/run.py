#!/usr/bin/python3
"""Relay benchmark: one 2 Mbit/s H.264 + AAC RTSP source relayed to nginx's
RTMP module for 60 seconds by our server (one pusher) and, in the same run,
by `ffmpeg -rtsp_transport tcp -i SRC -c copy -f flv DST`. Prints the CPU
seconds and memory of both processes over the same window and the ratios.

  bench/rtmp_relay/run.py BUILD_DIR [--seconds 60]

Needs ffmpeg, nginx with libnginx-mod-rtmp, and GStreamer's RTSP server
(python3-gi). The 1280x720 25 fps clip (no B-frames, as cameras send) is
encoded once into BUILD_DIR/bench.
"""
import argparse
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
TICKS = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout, what):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise RuntimeError("timed out waiting for " + what)


def port_open(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def cpu_seconds(pid):
    fields = read("/proc/%d/stat" % pid).rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def thread_cpu(pid):
    """CPU seconds per thread id."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        fields = read("/proc/%d/task/%s/stat" % (pid, tid)).rsplit(")", 1)
        if len(fields) == 2:
            values = fields[1].split()
            out[tid] = (int(values[11]) + int(values[12])) / TICKS
    return out


def memory_kb(pid, key):
    for line in read("/proc/%d/status" % pid).splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


def make_clip(path, seconds):
    if os.path.exists(path):
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    print("encoding the %d s benchmark clip once: %s" % (seconds, path), flush=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                    "-t", str(seconds), "-vf", "noise=alls=12:allf=t",
                    "-c:v", "libx264", "-preset", "veryfast", "-b:v", "2M", "-maxrate", "2M", "-bufsize", "2M",
                    "-g", "50", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-ac", "2",
                    path + ".part.mp4"], check=True)
    os.rename(path + ".part.mp4", path)


class Processes:
    def __init__(self):
        self.children = []

    def start(self, argv, log, cwd=None):
        out = open(log, "w")
        child = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, cwd=cwd, start_new_session=True)
        self.children.append(child)
        return child

    def stop(self, child, sig=signal.SIGTERM):
        if child.poll() is None:
            os.killpg(child.pid, sig)
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()

    def stop_all(self):
        for child in reversed(self.children):
            self.stop(child)


def nginx_conf(folder, port):
    return ("load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
            "daemon off;\nmaster_process on;\nworker_processes 1;\n"
            "pid {d}/nginx.pid;\nerror_log {d}/error.log warn;\nevents {{ worker_connections 64; }}\n"
            "http {{ access_log off; client_body_temp_path {d}/body; proxy_temp_path {d}/proxy;\n"
            "  fastcgi_temp_path {d}/fastcgi; uwsgi_temp_path {d}/uwsgi; scgi_temp_path {d}/scgi; }}\n"
            "rtmp {{ server {{ listen 127.0.0.1:{p}; application live {{ live on; }} }} }}\n").format(d=folder, p=port)


def probe(url):
    out = subprocess.run(["timeout", "-s", "KILL", "20", "ffprobe", "-v", "error", "-rw_timeout", "10000000",
                          "-show_entries", "packet=codec_type", "-read_intervals", "%+#100", "-of", "csv", url],
                         capture_output=True, text=True).stdout
    return out.count("video"), out.count("audio")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--seconds", type=int, default=60)
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    server_binary = os.path.join(build, "vantorix")
    clip = os.path.join(build, "bench", "rtmp_relay_clip.mp4")
    make_clip(clip, args.seconds + 40)

    work = tempfile.mkdtemp(prefix="vtx-bench-relay-")
    procs = Processes()
    try:
        source_port, rtmp_port, http_port, rtsp_port = free_port(), free_port(), free_port(), free_port()
        source = "rtsp://127.0.0.1:%d/clip" % source_port
        ours = "rtmp://127.0.0.1:%d/live/ours" % rtmp_port
        theirs = "rtmp://127.0.0.1:%d/live/theirs" % rtmp_port

        procs.start(["/usr/bin/python3", os.path.join(HERE, "file_source.py"), "--port", str(source_port),
                     "--file", clip], os.path.join(work, "source.log"))
        wait_for(lambda: "source ready" in read(os.path.join(work, "source.log")), 20, "the source")

        with open(os.path.join(work, "nginx.conf"), "w") as f:
            f.write(nginx_conf(work, rtmp_port))
        procs.start(["/usr/sbin/nginx", "-p", work, "-e", os.path.join(work, "error.log"), "-c",
                     os.path.join(work, "nginx.conf")], os.path.join(work, "nginx.out"))
        wait_for(lambda: port_open(rtmp_port), 5, "nginx")

        server_dir = os.path.join(work, "server")
        os.makedirs(server_dir)
        with open(os.path.join(server_dir, "vtx.conf"), "w") as f:
            f.write('{"http": %d, "rtsp": %d, "report_host": ""}' % (http_port, rtsp_port))
        server_log = os.path.join(work, "server.log")
        first = procs.start([server_binary], server_log, cwd=server_dir)  # creates data.db
        wait_for(lambda: "Starting web server" in read(server_log), 10, "the server's first start")
        procs.stop(first)
        db = sqlite3.connect(os.path.join(server_dir, "data.db"))
        db.execute("insert into tbChannel(name, rtsp_url, rtmp_url, collector) values (?, ?, ?, 0)",
                   ("bench", source, ours))
        db.commit()
        db.close()
        server = procs.start([server_binary], server_log, cwd=server_dir)
        wait_for(lambda: port_open(http_port), 10, "the server")
        urllib.request.urlopen("http://127.0.0.1:%d/api/rtmp/play" % http_port,
                               b"name=bench&clientid=bench", timeout=5).read()

        ffmpeg = procs.start(["ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", source,
                              "-c", "copy", "-f", "flv", theirs], os.path.join(work, "ffmpeg.log"))
        wait_for(lambda: "Started playing session" in read(server_log), 15, "our relay to play")
        time.sleep(5)  # both past their start-up

        start = {name: cpu_seconds(p.pid) for name, p in (("ours", server), ("ffmpeg", ffmpeg))}
        threads_before = thread_cpu(server.pid)
        time.sleep(args.seconds)
        threads_after = thread_cpu(server.pid)
        result = {}
        for name, p in (("ours", server), ("ffmpeg", ffmpeg)):
            if p.poll() is not None:
                log = "ffmpeg.log" if name == "ffmpeg" else "server.log"
                raise RuntimeError(name + " ended during the run:\n" + read(os.path.join(work, log))[-2000:])
            result[name] = (cpu_seconds(p.pid) - start[name], memory_kb(p.pid, "VmRSS"), memory_kb(p.pid, "VmHWM"))
        flowing = {"ours": probe(ours), "ffmpeg": probe(theirs)}

        print("relay of %s to nginx for %d s (CPU over the window, memory at its end)" % (source, args.seconds))
        print("%-8s %10s %10s %10s %16s" % ("", "CPU s", "RSS MB", "peak MB", "probe video/audio"))
        for name in ("ours", "ffmpeg"):
            cpu, rss, hwm = result[name]
            print("%-8s %10.2f %10.1f %10.1f %10d/%d" % (name, cpu, rss / 1024, hwm / 1024, *flowing[name]))
        ours_cpu, ours_rss, _ = result["ours"]
        ff_cpu, ff_rss, _ = result["ffmpeg"]
        print("ratio ours/ffmpeg: CPU %.2f, RSS %.2f" % (ours_cpu / ff_cpu if ff_cpu else float("nan"),
                                                         ours_rss / ff_rss if ff_rss else float("nan")))
        per_thread = sorted(((threads_after[t] - threads_before.get(t, 0), t) for t in threads_after), reverse=True)
        print("our threads, CPU s: " + ", ".join("%.2f" % cpu for cpu, _ in per_thread if cpu > 0))
        print("send failures in our log: %d" % read(server_log).count("RTMP_SendPacket failed."))
        return 0
    finally:
        procs.stop_all()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
