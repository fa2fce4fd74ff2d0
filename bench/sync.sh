#!/usr/bin/env bash
# The sync at scale: a Radicale server on loopback holding N events (10,000
# by default, written straight into its storage and its caches warmed by one
# listing first), a first `orb --sync` into an empty diary, then an idle sync
# with nothing changed on either side. A counting proxy between ORB and the
# server gives each sync's requests and bytes; the time is the whole run of
# `orb --sync`. Builds nothing.
#
#   bench/sync.sh path/to/orb [N]
#
# Goal: an idle sync is one request and well under a second.
set -u

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 path/to/orb [events]" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec /usr/bin/python3 - "$(realpath "$1")" "${2:-10000}" "$here/../tests/program" <<'PY'
import datetime
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

orb, count, helpers = sys.argv[1], int(sys.argv[2]), sys.argv[3]
sys.path.insert(0, helpers)
import caldav_servers  # noqa: E402
from ics_test import read_diary  # noqa: E402

work = tempfile.mkdtemp(prefix='orb-sync-bench-')
try:
    server = caldav_servers.Radicale(os.path.join(work, 'server'))
    url = server.new_calendar('bench')
    collection = os.path.join(server.storage, 'collection-root', server.user, 'bench')
    today = datetime.date.today()
    for k in range(count):
        start = datetime.datetime.combine(today + datetime.timedelta(days=1 + k % 360),
                                          datetime.time(k % 24, k % 60))
        zone = 'Europe/Berlin' if k % 2 else None
        if not zone:
            start = start.replace(tzinfo=datetime.timezone.utc)
        with open(os.path.join(collection, 'bench-%05d.ics' % k), 'w', newline='') as f:
            f.write(caldav_servers.event_text('bench-%05d' % k, 'Event number %d' % k, start,
                                              tzid=zone))
    listed = len(caldav_servers.Phone(server, url).members())
    assert listed == count, listed

    proxy = caldav_servers.Proxy(server)
    folder, config = os.path.join(work, 'data'), os.path.join(work, 'config')
    os.makedirs(folder)
    password = os.path.join(work, 'password')
    with open(password, 'w') as f:
        f.write(server.password + '\n')
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=config, TZ='Europe/Berlin')

    def run(*args):
        return subprocess.run([orb, '--data', folder, *args], env=env, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=1800)

    setup = run('--sync-setup', proxy.url_for(url), server.user, '--password-command',
                'cat ' + shlex.quote(password))
    if setup.returncode != 0:
        sys.exit('orb --sync-setup failed: ' + setup.stderr.decode(errors='replace'))

    def measure(label):
        proxy.reset()
        started = time.monotonic()
        out = run('--sync')
        seconds = time.monotonic() - started
        if out.returncode != 0:
            sys.exit('orb --sync failed: ' + out.stderr.decode(errors='replace'))
        requests, sent, received, server_seconds = proxy.totals()
        print('%s: %d request%s, %d bytes sent, %d bytes received, %.3f s (the server %.3f s '
              'of it, ORB %.3f s)' % (label, requests, '' if requests == 1 else 's', sent,
                                     received, seconds, server_seconds, seconds - server_seconds))
        print('%s, requests: %s' % (label, ' '.join(
            '%s=%s' % (entry[0], entry[2]) for entry in proxy.log[:6])))
        print('%s, as ORB put it: %s' % (label, out.stdout.decode(errors='replace').strip()))

    measure('first sync of %d events' % count)
    print('diary after the first sync: %d records' % len(read_diary(folder)))
    measure('idle sync')
    measure('idle sync again')
finally:
    caldav_servers.stop_all()
    shutil.rmtree(work, ignore_errors=True)
PY
