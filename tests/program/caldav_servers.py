"""Real CalDAV servers, a second client and a fault proxy for the sync's tests
and benchmark, all on 127.0.0.1.

- Radicale (htpasswd users, optionally TLS with a certificate made here) and
  Xandikos (no authentication), each started in a folder of the caller's and
  stopped with its whole process group, whatever happens.
- Phone: python3-caldav on one calendar collection, adding, changing and
  deleting events, and reading them back as the occurrences a diary would
  hold: (name, 'YYYY-MM-DD', 'HH:MM') in local time, within a window.
- Proxy: a threaded HTTP proxy between ORB and a server that counts each
  request and, at request k, drops the connection, answers a status of its
  own, stalls, holds the request until released, or garbles the answer.

Only Debian's packages: radicale, xandikos, python3-caldav, python3-icalendar,
python3-dateutil, python3-requests, openssl.
"""
import atexit
import datetime
import http.client
import http.server
import os
import re
import signal
import socket
import subprocess
import threading
import time
import urllib.parse
import uuid
import zoneinfo
from xml.etree import ElementTree

import caldav
import icalendar
import requests
from dateutil import rrule

_running = []


def stop_all():
    for server in list(_running):
        server.stop()


atexit.register(stop_all)


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def _wait_for_port(port, process, seconds, log):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError('server exited: ' + _tail(log))
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError('server did not come up: ' + _tail(log))


def _tail(path):
    with open(path, errors='replace') as f:
        return f.read()[-2000:]


class Server:
    """A server process in its own process group, on a free loopback port."""

    scheme = 'http'

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.log = os.path.join(folder, 'server.log')
        self.process = None
        self.start()

    def command(self, port):
        raise NotImplementedError

    def start(self):
        # A free port can be taken between the check and the bind: try again.
        for attempt in range(5):
            self.port = free_port()
            with open(self.log, 'a') as log:
                self.process = subprocess.Popen(self.command(self.port), stdin=subprocess.DEVNULL,
                                                stdout=log, stderr=log, start_new_session=True,
                                                cwd=self.folder)
            _running.append(self)
            try:
                _wait_for_port(self.port, self.process, 30, self.log)
                return
            except RuntimeError:
                self.stop()
                if attempt == 4:
                    raise

    def stop(self):
        if self in _running:
            _running.remove(self)
        if self.process and self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()

    @property
    def base(self):
        return '%s://127.0.0.1:%d/' % (self.scheme, self.port)

    def client(self):
        return caldav.DAVClient(self.base, username=self.user, password=self.password,
                                ssl_verify_cert=getattr(self, 'ca_file', True))

    def new_calendar(self, name=None):
        """A new, empty calendar collection; its URL."""
        name = name or 'cal-' + uuid.uuid4().hex[:12]
        return self._with_principal(
            lambda principal: principal.make_calendar(name=name, cal_id=name).url)

    def not_a_calendar(self):
        """The URL of a collection that is not a calendar: the user's principal."""
        return self.principal_url()

    def principal_url(self):
        return self._with_principal(lambda principal: principal.url)

    def _with_principal(self, use):
        client = self.client()
        try:
            return str(use(client.principal()))
        finally:
            client.session.close()

    def session(self):
        s = requests.Session()
        if self.user:
            s.auth = (self.user, self.password)
        s.verify = getattr(self, 'ca_file', True)
        return s


class Radicale(Server):
    """Radicale with a plain htpasswd file of `users` (name: password); the
    first user is the one the tests sync as. Its rights are the default,
    owner_only: a user reaches only /USER/ and what is below it. With `tls`,
    HTTPS with a certificate for 127.0.0.1 made here (`ca_file`)."""

    def __init__(self, folder, users=None, tls=False):
        users = users or {'alice': 'sesame-' + uuid.uuid4().hex[:8]}
        self.user, self.password = next(iter(users.items()))
        self.users_file = os.path.join(folder, 'users')
        os.makedirs(folder, exist_ok=True)
        with open(self.users_file, 'w') as f:
            f.writelines('%s:%s\n' % item for item in users.items())
        self.storage = os.path.join(folder, 'storage')
        self.tls = tls
        if tls:
            self.scheme = 'https'
            self.ca_file, self.key_file = make_certificate(folder)
        super().__init__(folder)

    def command(self, port):
        command = ['/usr/bin/python3', '-m', 'radicale', '--config', '',
                   '--hosts', '127.0.0.1:%d' % port, '--auth-type', 'htpasswd',
                   '--auth-htpasswd-filename', self.users_file,
                   '--auth-htpasswd-encryption', 'plain', '--auth-delay', '0',
                   '--storage-filesystem-folder', self.storage, '--logging-level', 'warning']
        if self.tls:
            command += ['--ssl', '--certificate', self.ca_file, '--key', self.key_file]
        else:
            command += ['--no-ssl']
        return command


class Xandikos(Server):
    """Xandikos, which has no authentication: any user and password pass."""

    user = password = None

    def command(self, port):
        return ['xandikos', '--defaults', '-d', os.path.join(self.folder, 'storage'),
                '-l', '127.0.0.1', '-p', str(port)]


def make_certificate(folder, name='127.0.0.1'):
    """A self-signed certificate for `name` (as an IP address); its files."""
    cert, key = os.path.join(folder, 'cert.pem'), os.path.join(folder, 'key.pem')
    subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2',
                    '-subj', '/CN=' + name, '-addext', 'subjectAltName=IP:' + name,
                    '-keyout', key, '-out', cert], check=True, capture_output=True, timeout=60)
    return cert, key


# --- the phone ---------------------------------------------------------------

BERLIN_ZONE = '''BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:DAYLIGHT
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
TZNAME:CEST
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
TZNAME:CET
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
END:STANDARD
END:VTIMEZONE
'''
ZONES = {'Europe/Berlin': BERLIN_ZONE}


def ical_time(when, tzid=None):
    """A DTSTART-style property tail: ';TZID=..:local' or ':...Z' (UTC) or
    ':local' (floating)."""
    if tzid:
        return ';TZID=%s:%s' % (tzid, when.strftime('%Y%m%dT%H%M%S'))
    if when.tzinfo is not None:
        return ':' + when.astimezone(datetime.timezone.utc).strftime('%Y%m%dT%H%M%SZ')
    return ':' + when.strftime('%Y%m%dT%H%M%S')


def event_text(uid, summary, start, tzid=None, rrule_text=None, minutes=60, extra=''):
    """One VEVENT in its VCALENDAR, as a phone writes it. `start` is naive
    wall time in `tzid`, or aware (sent in UTC), or naive and floating."""
    end = start + datetime.timedelta(minutes=minutes)
    lines = ['BEGIN:VEVENT', 'UID:' + uid, 'DTSTAMP:20261201T000000Z',
             'DTSTART' + ical_time(start, tzid), 'DTEND' + ical_time(end, tzid),
             'SUMMARY:' + summary]
    if rrule_text:
        lines.append('RRULE:' + rrule_text)
    body = '\n'.join(lines) + '\n' + extra + 'END:VEVENT\n'
    zone = ZONES.get(tzid, '') if tzid else ''
    text = 'BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//ORB tests//phone//EN\n' + zone + body + \
        'END:VCALENDAR\n'
    return text.replace('\n', '\r\n')


class Phone:
    """A second client of one calendar collection."""

    def __init__(self, server, calendar_url):
        self.server = server
        self.url = calendar_url
        self.client = server.client()
        self.calendar = caldav.Calendar(client=self.client, url=calendar_url)
        self.http = server.session()

    def close(self):
        self.http.close()
        self.client.session.close()

    def add(self, uid, summary, start, tzid=None, rrule_text=None, minutes=60):
        return self.put_raw(uid + '.ics', event_text(uid, summary, start, tzid, rrule_text,
                                                     minutes))

    def put_raw(self, name, text, etag=None):
        """PUT of any text at NAME in the collection; the reply."""
        headers = {'Content-Type': 'text/calendar; charset=utf-8'}
        if etag:
            headers['If-Match'] = etag
        reply = self.http.put(self.url + name, data=text.encode('utf-8'), headers=headers)
        assert reply.status_code in (200, 201, 204), (reply.status_code, reply.text)
        return reply

    def members(self):
        """{href: etag} of every member, by PROPFIND."""
        reply = self.http.request(
            'PROPFIND', self.url, headers={'Depth': '1', 'Content-Type': 'application/xml'},
            data='<?xml version="1.0"?><propfind xmlns="DAV:"><prop><getetag/></prop></propfind>')
        assert reply.status_code == 207, reply.status_code
        found = {}
        root = ElementTree.fromstring(reply.content)
        for response in root.iter('{DAV:}response'):
            href = urllib.parse.urljoin(self.url, response.findtext('{DAV:}href'))
            etag = response.findtext('.//{DAV:}getetag')
            if href.rstrip('/') != self.url.rstrip('/') and etag:
                found[href] = etag
        return found

    def texts(self):
        """{href: text} of every member."""
        found = {}
        for href in self.members():
            reply = self.http.get(href)
            reply.raise_for_status()
            found[href] = reply.content.decode('utf-8')
        return found

    def objects(self):
        """Every member of the collection that parses: {href: icalendar.Calendar}."""
        found = {}
        for href, text in self.texts().items():
            try:
                found[href] = icalendar.Calendar.from_ical(text)
            except ValueError:
                pass  # the broken member a test put there
        return found

    def object_by_uid(self, uid):
        """(href, calendar) of the member holding `uid`."""
        for href, cal in self.objects().items():
            if any(str(e.get('UID')) == uid for e in cal.walk('VEVENT')):
                return href, cal
        raise KeyError(uid)

    def change(self, uid, summary=None, start=None, tzid=None):
        """Renames or moves the event (its series' first event) `uid`."""
        href, cal = self.object_by_uid(uid)
        master = next(e for e in cal.walk('VEVENT') if 'RECURRENCE-ID' not in e)
        if summary is not None:
            master['SUMMARY'] = summary
        if start is not None:
            # `start` as event_text takes it: naive in `tzid`, aware, or floating.
            moved = {'DTSTART': start}
            if 'DTEND' in master:
                moved['DTEND'] = start + (master.decoded('DTEND') - master.decoded('DTSTART'))
            for name, when in moved.items():
                del master[name]
                master.add(name, when, parameters={'TZID': tzid} if tzid else None)
        master['SEQUENCE'] = int(master.get('SEQUENCE', 0)) + 1
        self.http.put(href, data=cal.to_ical(), headers={'Content-Type': 'text/calendar'}) \
            .raise_for_status()

    def delete(self, uid):
        href, _ = self.object_by_uid(uid)
        self.http.delete(href).raise_for_status()

    def uids(self):
        return sorted(str(e['UID']) for cal in self.objects().values()
                      for e in cal.walk('VEVENT') if 'RECURRENCE-ID' not in e)

    def occurrences(self, first, last):
        """Every occurrence starting on a day from `first` to `last` (dates),
        in local time, sorted: a list, so that a duplicate shows."""
        found = []
        for cal in self.objects().values():
            found += calendar_occurrences(cal, first, last)
        return sorted(found)


def calendar_occurrences(cal, first, last):
    """The occurrences of every event in one VCALENDAR, as `Phone.occurrences`."""
    series = {}
    for event in cal.walk('VEVENT'):
        series.setdefault(str(event['UID']), []).append(event)
    found = []
    for events in series.values():
        found += _series_occurrences(events, first, last)
    return found


def _instant(prop_value, params):
    """A property's time as (aware or floating datetime) in its own zone."""
    value = prop_value
    if isinstance(value, datetime.date) and not isinstance(value, datetime.datetime):
        value = datetime.datetime.combine(value, datetime.time())
    tzid = params.get('TZID') if params else None
    if tzid:
        return value.replace(tzinfo=zoneinfo.ZoneInfo(str(tzid)))
    if value.tzinfo is not None:
        return value.astimezone(datetime.timezone.utc)
    return value


def _local(when):
    return when.astimezone().replace(tzinfo=None) if when.tzinfo else when


def _key(when):
    """What identifies one occurrence: its instant, or its floating time."""
    return when.astimezone(datetime.timezone.utc) if when.tzinfo else when


def _series_occurrences(events, first, last):
    master = next((e for e in events if 'RECURRENCE-ID' not in e), None)
    overrides = {_key(_instant(e.decoded('RECURRENCE-ID'), e['RECURRENCE-ID'].params)): e
                 for e in events if 'RECURRENCE-ID' in e}
    starts = {}
    if master is not None:
        start = _instant(master.decoded('DTSTART'), master['DTSTART'].params)
        times = [start]
        if 'RRULE' in master:
            # Expanded in the event's own wall time, so that a daily 10:00 in
            # Berlin stays at 10:00 across the change of summer time.
            rule = rrule.rrulestr(master['RRULE'].to_ical().decode(),
                                  dtstart=start.replace(tzinfo=None))
            until = datetime.datetime.combine(last, datetime.time()) + datetime.timedelta(days=2)
            times = [t.replace(tzinfo=start.tzinfo) for t in rule.between(
                start.replace(tzinfo=None), until, inc=True)]
        excluded = set()
        for exdate in _as_list(master.get('EXDATE')):
            for value in exdate.dts:
                excluded.add(_key(_instant(value.dt, exdate.params)))
        for when in times:
            if _key(when) not in excluded:
                starts[_key(when)] = (str(master['SUMMARY']), when)
    for key, override in overrides.items():
        starts[key] = (str(override['SUMMARY']),
                       _instant(override.decoded('DTSTART'), override['DTSTART'].params))
    found = []
    for summary, when in starts.values():
        local = _local(when)
        if first <= local.date() <= last:
            found.append((summary, local.strftime('%Y-%m-%d'), local.strftime('%H:%M')))
    return found


def _as_list(value):
    if value is None:
        return []
    return value if isinstance(value, list) else [value]


# --- the fault proxy ---------------------------------------------------------

class Proxy:
    """An HTTP proxy on a free loopback port in front of `upstream`
    (a Server). Each request is counted (from 1, since the last `reset`) and
    logged as (method, path, status, bytes received from the client, bytes
    sent to it, seconds the server took). `fault(k, kind, ...)` arms one
    fault for request k, or with `method` for the k-th request of that
    method:

      drop        close the connection without forwarding the request
      drop_after  forward it, then close without an answer
      status      answer `status` without forwarding (500, 412, 507, ...)
      stall       wait `seconds`, then forward
      hold        stop at request k until `release()`, then forward it
      garble      forward, then replace the answer's body with `body`

    With `keep_alive` False every answer closes its connection, so that a
    client cannot take a dropped request for a stale kept-alive connection
    and send it again.
    """

    keep_alive = True

    def __init__(self, upstream):
        self.upstream = upstream
        self.lock = threading.Lock()
        self.reset()
        proxy = self

        class Handler(_ForwardingHandler):
            owner = proxy

        self.httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url_for(self, url):
        """`url` of the upstream server, reached through the proxy."""
        return re.sub(r'^https?://127\.0\.0\.1:\d+/', 'http://127.0.0.1:%d/' % self.port, url)

    def reset(self):
        if hasattr(self, 'released'):
            self.released.set()  # a request still held goes on
        with self.lock:
            self.count = 0
            self.by_method = {}
            self.log = []
            self.armed = None
            self.held = threading.Event()
            self.released = threading.Event()

    def fault(self, k, kind, status=None, seconds=0, body=b'', method=None):
        with self.lock:
            self.armed = dict(k=k, kind=kind, status=status, seconds=seconds, body=body,
                              method=method)
            self.held.clear()
            self.released.clear()

    def wait_held(self, seconds=30):
        """Waits until the armed `hold` request has arrived; False if it never did."""
        return self.held.wait(seconds)

    def release(self):
        self.released.set()

    def close(self):
        self.released.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    def totals(self):
        with self.lock:
            return (len(self.log), sum(entry[3] for entry in self.log),
                    sum(entry[4] for entry in self.log), sum(entry[5] for entry in self.log))

    def _next(self, method):
        with self.lock:
            self.count += 1
            self.by_method[method] = self.by_method.get(method, 0) + 1
            armed = self.armed
            if armed is None:
                return None
            number = self.by_method[method] if armed['method'] else self.count
            if armed['method'] not in (None, method) or armed['k'] != number:
                return None
            return armed


class _ForwardingHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    owner = None
    upstream_connection = None

    def log_message(self, *args):
        pass

    def _read_body(self):
        if self.headers.get('Transfer-Encoding', '').lower() == 'chunked':
            body = b''
            while True:
                size = int(self.rfile.readline().split(b';')[0], 16)
                if size == 0:
                    while self.rfile.readline() not in (b'\r\n', b'\n', b''):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int(self.headers.get('Content-Length') or 0))

    def _upstream(self):
        server = self.owner.upstream
        if self.upstream_connection is None:
            if server.scheme == 'https':
                import ssl
                context = ssl.create_default_context(cafile=server.ca_file)
                self.upstream_connection = http.client.HTTPSConnection(
                    '127.0.0.1', server.port, context=context, timeout=60)
            else:
                self.upstream_connection = http.client.HTTPConnection('127.0.0.1', server.port,
                                                                      timeout=60)
        return self.upstream_connection

    def _forward(self, body):
        headers = {k: v for k, v in self.headers.items()
                   if k.lower() not in ('transfer-encoding', 'connection', 'keep-alive',
                                        'proxy-connection', 'expect', 'content-length')}
        headers['Content-Length'] = str(len(body))
        started = time.monotonic()
        try:
            connection = self._upstream()
            connection.request(self.command, self.path, body=body, headers=headers)
            reply = connection.getresponse()
        except (OSError, http.client.HTTPException):
            # The server closed a kept-alive connection: once more on a new one.
            self.upstream_connection = None
            connection = self._upstream()
            connection.request(self.command, self.path, body=body, headers=headers)
            reply = connection.getresponse()
        data = reply.read()
        self.server_seconds = time.monotonic() - started
        return reply.status, reply.reason, reply.getheaders(), data

    def _answer(self, status, reason, headers, data, received):
        self.send_response_only(status, reason)
        for name, value in headers:
            if name.lower() not in ('transfer-encoding', 'connection', 'keep-alive',
                                    'content-length'):
                self.send_header(name, value)
        self.send_header('Content-Length', str(len(data)))
        if not self.owner.keep_alive:
            self.send_header('Connection', 'close')
            self.close_connection = True
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        self._record(status, received, len(data))

    def _record(self, status, received, sent):
        with self.owner.lock:
            self.owner.log.append((self.command, self.path, status, received, sent,
                                   self.server_seconds))

    def _drop(self, received):
        self._record(None, received, 0)
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _handle(self):
        body = self._read_body()
        self.server_seconds = 0.0
        received = len(body) + sum(len(k) + len(v) + 4 for k, v in self.headers.items())
        armed = self.owner._next(self.command)
        kind = armed['kind'] if armed else None
        if kind == 'drop':
            return self._drop(received)
        if kind == 'status':
            text = b'fault made by the test proxy\n'
            return self._answer(armed['status'], None, [('Content-Type', 'text/plain')], text,
                                received)
        if kind == 'stall':
            time.sleep(armed['seconds'])
        if kind == 'hold':
            self.owner.held.set()
            self.owner.released.wait(120)
        status, reason, headers, data = self._forward(body)
        if kind == 'drop_after':
            return self._drop(received)
        if kind == 'garble':
            data = armed['body']
            headers = [(k, v) for k, v in headers if k.lower() != 'etag']
        try:
            self._answer(status, reason, headers, data, received)
        except OSError:
            self._record(status, received, 0)
            self.close_connection = True  # the client is gone (killed)

    do_GET = do_PUT = do_DELETE = do_POST = do_HEAD = do_OPTIONS = _handle
    do_PROPFIND = do_REPORT = do_MKCALENDAR = do_MKCOL = do_PROPPATCH = _handle
    do_MOVE = do_COPY = _handle
