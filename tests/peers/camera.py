#!/usr/bin/python3
"""A test camera: GStreamer's RTSP server on 127.0.0.1 serving live test
streams (H.264 + AAC or H.264 + PCMU), optionally one mount behind Digest.

  camera.py --port 8554 --mount /aac=h264+aac --mount /pcmu=h264+pcmu \
            [--auth-mount /aac --user alice --password secret]

Prints "camera ready" once it listens. Ends on SIGTERM or SIGINT.
"""
import argparse
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

VIDEO = ("videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=15/1 "
         "! x264enc tune=zerolatency key-int-max=15 ! rtph264pay name=pay0 pt=96 config-interval=-1")
AUDIO = {
    "aac": "audiotestsrc is-live=true ! avenc_aac ! aacparse ! rtpmp4gpay name=pay1 pt=97",
    "pcmu": "audiotestsrc is-live=true ! mulawenc ! rtppcmupay name=pay1 pt=0",
}
ROLE_PERMISSIONS = "media.factory.access=(boolean)true, media.factory.construct=(boolean)true"


def launch_line(codecs):
    parts = codecs.lower().split("+")
    if parts[0] != "h264" or len(parts) > 2 or (len(parts) == 2 and parts[1] not in AUDIO):
        raise ValueError("codecs must be h264, h264+aac or h264+pcmu: " + codecs)
    line = VIDEO
    if len(parts) == 2:
        line += " " + AUDIO[parts[1]]
    return "( " + line + " )"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--mount", action="append", default=[], help="/path=h264+aac")
    parser.add_argument("--auth-mount", default="")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    args = parser.parse_args()
    if not args.mount:
        args.mount = ["/test=h264+aac"]

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))

    protected = bool(args.auth_mount and args.user)
    if protected:
        auth = GstRtspServer.RTSPAuth()
        auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        user_token = GstRtspServer.RTSPToken()
        user_token.set_string("media.factory.role", "user")
        auth.add_digest(args.user, args.password, user_token)
        anonymous = GstRtspServer.RTSPToken()
        anonymous.set_string("media.factory.role", "anonymous")
        auth.set_default_token(anonymous)
        server.set_auth(auth)

    mounts = server.get_mount_points()
    for mount in args.mount:
        path, _, codecs = mount.partition("=")
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(launch_line(codecs or "h264+aac"))
        factory.set_shared(True)
        factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP | GstRtsp.RTSPLowerTrans.UDP)
        if protected:
            factory.add_role_from_structure(Gst.Structure.new_from_string("user, " + ROLE_PERMISSIONS))
            # Anonymous callers may see a protected mount but not build it,
            # so they get a 401 challenge rather than a 404.
            construct = "false" if path == args.auth_mount else "true"
            factory.add_role_from_structure(Gst.Structure.new_from_string(
                "anonymous, media.factory.access=(boolean)true, media.factory.construct=(boolean)" + construct))
        mounts.add_factory(path, factory)

    if server.attach(None) == 0:
        print("camera failed to listen on port %d" % args.port, flush=True)
        return 1
    loop = GLib.MainLoop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, loop.quit)
    print("camera ready on port %d" % args.port, flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
