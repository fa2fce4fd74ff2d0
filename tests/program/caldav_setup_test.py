#!/usr/bin/python3
"""orb --sync-setup against real servers on loopback: Radicale (with an
htpasswd file, over plain HTTP and over TLS with a certificate made here) and
Xandikos, plus a tiny server whose answers are no XML. Every server listens
on 127.0.0.1 on a free port, in a temporary folder; the password is never
in the settings file, ORB's output or any process's arguments.

Usage: caldav_setup_test.py ORB
"""
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, HTTPServer

import caldav

ORB = None
PASSWORD = 'pw-Zq81-not-in-any-argument'
EVENT = ('BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//ORB test//EN\nBEGIN:VEVENT\nUID:e1@test\n'
         'DTSTAMP:20270101T000000Z\nDTSTART:20270102T100000Z\nDTEND:20270102T110000Z\n'
         'SUMMARY:One\nEND:VEVENT\nEND:VCALENDAR\n')


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for(port, process, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError('the server ended at start')
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError('the server did not start')


class Servers:
    """The servers of one test run, ended with it."""

    def __init__(self, folder):
        self.folder = folder
        self.processes = []

    def start(self, args, port, log):
        with open(log, 'w') as out:
            process = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT)
        self.processes.append(process)
        wait_for(port, process)
        return process

    def radicale(self, name, tls=False):
        folder = os.path.join(self.folder, name)
        os.makedirs(folder)
        with open(os.path.join(folder, 'users'), 'w') as f:
            f.write(f'alice:{PASSWORD}\nbob:{PASSWORD}\n')
        port = free_port()
        config = (f'[server]\nhosts = 127.0.0.1:{port}\n'
                  f'[auth]\ntype = htpasswd\nhtpasswd_filename = {folder}/users\n'
                  'htpasswd_encryption = plain\n'
                  f'[storage]\nfilesystem_folder = {folder}/store\n[rights]\ntype = owner_only\n')
        scheme = 'http'
        if tls:
            scheme = 'https'
            subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days',
                            '2', '-subj', '/CN=127.0.0.1', '-addext',
                            'subjectAltName=IP:127.0.0.1', '-keyout', f'{folder}/key.pem',
                            '-out', f'{folder}/cert.pem'], check=True, capture_output=True)
            config = config.replace('[auth]', f'ssl = True\ncertificate = {folder}/cert.pem\n'
                                              f'key = {folder}/key.pem\n[auth]')
        with open(os.path.join(folder, 'config'), 'w') as f:
            f.write(config)
        self.start(['/usr/bin/python3', '-m', 'radicale', '--config', f'{folder}/config'], port,
                   f'{folder}/server.log')
        return f'{scheme}://127.0.0.1:{port}', folder

    def xandikos(self):
        port = free_port()
        folder = os.path.join(self.folder, 'xandikos')
        self.start(['xandikos', '--defaults', '-d', folder, '-l', '127.0.0.1', '-p', str(port)],
                   port, folder + '.log')
        return f'http://127.0.0.1:{port}'

    def stop(self):
        for process in self.processes:
            process.terminate()
            process.wait(timeout=10)


class NotXml(BaseHTTPRequestHandler):
    """Answers every PROPFIND with a body that is no XML."""

    def do_PROPFIND(self):
        body = b'Internal error, sorry'
        self.send_response(207)
        self.send_header('Content-Type', 'text/plain')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class SyncSetup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix='orb-caldav-')
        cls.servers = Servers(cls.top)
        cls.radicale, _ = cls.servers.radicale('radicale')
        client = caldav.DAVClient(cls.radicale + '/', username='alice', password=PASSWORD)
        principal = client.principal()
        principal.make_calendar(name='Work', cal_id='work').save_event(EVENT)
        principal.make_calendar(name='Home', cal_id='home')
        principal.make_calendar(name='Tasks', cal_id='tasks',
                                supported_calendar_component_set=['VTODO'])
        cls.xandikos = cls.servers.xandikos()
        cls.tls, cls.tls_folder = cls.servers.radicale('tls', tls=True)
        cls.not_xml = HTTPServer(('127.0.0.1', 0), NotXml)
        threading.Thread(target=cls.not_xml.serve_forever, daemon=True).start()
        # The password, printed by a command whose arguments do not hold it.
        with open(os.path.join(cls.top, 'secret'), 'w') as f:
            f.write(PASSWORD + '\n')
        cls.password_command = os.path.join(cls.top, 'print-password')
        with open(cls.password_command, 'w') as f:
            f.write(f'#!/bin/sh\nexec cat {cls.top}/secret\n')
        os.chmod(cls.password_command, 0o700)

    @classmethod
    def tearDownClass(cls):
        cls.not_xml.shutdown()
        cls.not_xml.server_close()
        cls.servers.stop()
        shutil.rmtree(cls.top)

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix='home-', dir=self.top)
        self.config = os.path.join(self.home, 'config')
        self.settings = os.path.join(self.config, 'orb', 'sync.conf')

    def setup_command(self, url, user='alice', *options, password=True, terminal_input=None):
        args = [ORB, '--data', self.home, '--sync-setup', url, user, *options]
        if password:
            args += ['--password-command', self.password_command]
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.config)
        if terminal_input is None:
            return subprocess.run(args, env=env, capture_output=True, text=True, timeout=60,
                                  stdin=subprocess.DEVNULL)
        # A terminal of its own, that `script` types the answer into.
        command = ' '.join("'" + a.replace("'", "'\\''") + "'" for a in args)
        return subprocess.run(['script', '-qec', command, '/dev/null'], env=env,
                              input=terminal_input, capture_output=True, text=True, timeout=60)

    def settings_text(self):
        with open(self.settings) as f:
            return f.read()

    def assert_written(self, result, url):
        self.assertEqual(result.returncode, 0, result.stderr + result.stdout)
        self.assertIn(f'url = {url}\n', self.settings_text())
        self.assertEqual(stat.S_IMODE(os.stat(self.settings).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.settings)).st_mode), 0o700)
        self.assertIn(self.settings, result.stdout)

    def test_a_collection_url_is_taken_as_it_stands(self):
        url = self.radicale + '/alice/work/'
        result = self.setup_command(url)
        self.assert_written(result, url)
        self.assertIn('Work', result.stdout)
        self.assertIn('user = alice\n', self.settings_text())
        self.assertIn(f'password_command = {self.password_command}\n', self.settings_text())

    def test_a_server_url_lists_its_calendars(self):
        work, home = self.radicale + '/alice/work/', self.radicale + '/alice/home/'
        listed = self.setup_command(self.radicale + '/')
        self.assertEqual(listed.returncode, 2, listed.stderr)
        self.assertIn(work, listed.stdout)
        self.assertIn(home, listed.stdout)
        self.assertNotIn('tasks', listed.stdout)  # holds no events
        self.assertIn('give the URL of one of them', listed.stderr)
        self.assertFalse(os.path.exists(self.settings))

        numbers = {line.split('.')[0].strip(): line for line in listed.stdout.splitlines()
                   if line.strip()[:1].isdigit()}
        home_number = next(n for n, line in numbers.items() if home in line)
        for answer in ['', 'x', '9']:
            refused = self.setup_command(self.radicale + '/', terminal_input=answer + '\n')
            self.assertEqual(refused.returncode, 2, refused.stdout)
            self.assertFalse(os.path.exists(self.settings))
        chosen = self.setup_command(self.radicale + '/', terminal_input=home_number + '\n')
        self.assert_written(chosen, home)

    def test_xandikos_and_its_one_calendar(self):
        result = self.setup_command(self.xandikos + '/')
        self.assert_written(result, self.xandikos + '/user/calendars/calendar/')

    def test_what_cannot_be_used_says_why(self):
        cases = [
            (self.radicale + '/bob/', 'bob', [], 1,
             f'orb: {self.radicale}/bob/ is not a calendar collection, and no calendars were '
             'found from it\n'),
            (self.tls + '/alice/', 'alice', [], 1,
             "orb: the server's certificate does not verify: "),
            (f'http://127.0.0.1:{self.not_xml.server_port}/cal/', 'alice', [], 1,
             "orb: the server's answer to PROPFIND /cal/ is not XML\n"),
            (self.radicale + '/alice/work/', 'carol', [], 1,
             'orb: the server refused user carol (401 Unauthorized)\n'),
        ]
        for url, user, options, status, message in cases:
            with self.subTest(url=url, user=user):
                result = self.setup_command(url, user, *options)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertTrue(result.stderr.startswith(message), result.stderr)
                self.assertFalse(os.path.exists(self.settings))

    def test_a_certificate_trusted_by_its_file(self):
        url = self.tls + '/alice/'
        client = caldav.DAVClient(url, username='alice', password=PASSWORD,
                                  ssl_verify_cert=self.tls_folder + '/cert.pem')
        client.principal().make_calendar(name='Secure', cal_id='secure')
        result = self.setup_command(url, 'alice', '--ca-file', self.tls_folder + '/cert.pem')
        self.assert_written(result, url + 'secure/')
        self.assertIn(f'ca_file = {self.tls_folder}/cert.pem\n', self.settings_text())

    def test_plain_http_to_another_machine_is_refused_before_any_connection(self):
        if subprocess.run(['strace', '-o', '/dev/null', 'true'], capture_output=True).returncode:
            self.skipTest('strace cannot trace here (ptrace is not allowed)')
        trace = os.path.join(self.home, 'trace')
        args = [ORB, '--data', self.home, '--sync-setup', 'http://192.0.2.1/cal/', 'alice',
                '--password-command', self.password_command]
        # LeakSanitizer cannot run under a tracer: a sanitizer build leaves it off here.
        sanitizer = (os.environ.get('ASAN_OPTIONS', '') + ':detect_leaks=0').lstrip(':')
        result = subprocess.run(['strace', '-f', '-qq', '-e', 'trace=connect', '-o', trace, *args],
                                capture_output=True, text=True, timeout=60,
                                env=dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.config,
                                         ASAN_OPTIONS=sanitizer))
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn('http://192.0.2.1/cal/ is plain http:// to another machine', result.stderr)
        with open(trace) as f:
            self.assertNotIn('192.0.2.1', f.read())

    def test_the_password_from_netrc_or_a_message_saying_how(self):
        url = self.radicale + '/alice/work/'
        missing = self.setup_command(url, password=False)
        self.assertEqual(missing.returncode, 2)
        self.assertIn('add the line "machine 127.0.0.1 login alice password ..." to ~/.netrc',
                      missing.stderr)
        self.assertIn('--password-command', missing.stderr)
        netrc = os.path.join(self.home, '.netrc')
        with open(netrc, 'w') as f:
            f.write(f'machine 127.0.0.1 login bob password wrong\n'
                    f'machine 127.0.0.1 login alice password {PASSWORD}\n')
        os.chmod(netrc, 0o600)
        self.assert_written(self.setup_command(url, password=False), url)
        self.assertNotIn('password_command', self.settings_text())

    def test_the_password_is_never_shown_stored_or_passed(self):
        seen = []
        done = threading.Event()

        def watch_arguments():
            while not done.is_set():
                for pid in os.listdir('/proc'):
                    try:
                        with open(f'/proc/{pid}/cmdline', 'rb') as f:
                            if PASSWORD.encode() in f.read():
                                seen.append(pid)
                    except OSError:
                        pass

        watcher = threading.Thread(target=watch_arguments)
        watcher.start()
        try:
            results = [self.setup_command(self.radicale + '/alice/work/'),
                       self.setup_command(self.radicale + '/'),
                       self.setup_command(self.radicale + '/alice/work/', 'carol')]
        finally:
            done.set()
            watcher.join()
        self.assertEqual(seen, [])
        for result in results:
            self.assertNotIn(PASSWORD, result.stdout + result.stderr)
        self.assertNotIn(PASSWORD, self.settings_text())


if __name__ == '__main__':
    ORB = os.path.abspath(sys.argv.pop(1))
    unittest.main()
