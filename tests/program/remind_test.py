#!/usr/bin/python3
"""`orb --remind` against a mock notification service (python3-dbusmock) on
a private session bus of its own, with its clock set by libfaketime.

    remind_test.py ORB BUILD_FOLDER

Each test has its own bus, mock service, home and runtime folder, so that a
test can stop and start the service or the bus under the running reminders.
BUILD_FOLDER is installed into a scratch prefix for the installed unit and
autostart entry.
"""
import fcntl
import glob
import os
import pwd
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

ORB = None
BUILD = None
FAKETIME = (glob.glob('/usr/lib/*/faketime/libfaketime.so.1') + [''])[0]


def record(name, dd, mm, yy, h, m):
    return name.ljust(40, b'\0') + struct.pack('<5h', dd, mm, yy, h, m)


def encoded(records):
    return b''.join(records).replace(b'\n', b'\r\n')


def fnv1a(data):
    value = 0xcbf29ce484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001b3) & 0xffffffffffffffff
    return value


def diary_key(folder):
    """How ORB names a diary in its lock files: the folder's device and inode
    and the file's name."""
    info = os.stat(folder)
    return '%x-%x-%016x' % (info.st_dev, info.st_ino, fnv1a(b'ORB.DAT'))


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError(what + ' did not come up')
        time.sleep(0.05)


class Session:
    """A session bus at a fixed address with the mock notification service;
    either can be stopped and started again, as a desktop restarts them."""

    def __init__(self, folder):
        self.folder = folder
        self.socket = os.path.join(folder, 'bus')
        self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS='unix:path=' + self.socket)
        self.logs = []
        self.bus = self.mock = None
        self.start_bus()
        self.start_mock()

    def has_service(self):
        reply = subprocess.run(
            ['dbus-send', '--session', '--print-reply', '--dest=org.freedesktop.DBus',
             '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner',
             'string:org.freedesktop.Notifications'], capture_output=True, timeout=10,
            env=self.env)
        return b'boolean true' in reply.stdout

    def start_bus(self):
        self.bus = subprocess.Popen(['dbus-daemon', '--session', '--nofork',
                                     '--address=unix:path=' + self.socket],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(self.socket), 20, 'the session bus')

    def start_mock(self):
        log = os.path.join(self.folder, 'notify-%d.log' % len(self.logs))
        open(log, 'w').close()
        self.logs.append(log)
        self.mock = subprocess.Popen([sys.executable, '-m', 'dbusmock', '--session', '-t',
                                      'notification_daemon', '-l', log], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(self.has_service, 20, 'the mock notification service')

    def stop_mock(self):
        self.mock.terminate()
        self.mock.wait(timeout=10)

    def stop_bus(self):
        self.stop_mock()
        self.bus.terminate()
        self.bus.wait(timeout=10)
        if os.path.exists(self.socket):
            os.unlink(self.socket)

    def stop(self):
        for process in (self.mock, self.bus):
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=10)

    def notifications(self):
        sent = []
        for log in self.logs:
            with open(log, 'rb') as f:
                sent += [line.split(' ', 1)[1] for line in f.read().decode().splitlines()
                         if ' Notify ' in line]
        return sent


class Reminders(unittest.TestCase):
    def setUp(self):
        self.assertTrue(FAKETIME, 'libfaketime is not installed')
        self.scratch = tempfile.mkdtemp(prefix='orb-remind-')
        os.chmod(self.scratch, 0o755)  # the second account's test looks in
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.home = os.path.join(self.scratch, 'home')
        self.runtime = os.path.join(self.scratch, 'run')
        self.folder = os.path.join(self.scratch, 'data')
        os.mkdir(self.home)
        os.mkdir(self.runtime, 0o700)
        os.mkdir(self.folder)
        self.clock = os.path.join(self.scratch, 'clock')
        self.session = Session(self.scratch)
        self.addCleanup(self.session.stop)

    def path(self, name):
        return os.path.join(self.folder, name)

    def set_clock(self, when):
        with open(self.clock, 'w') as f:
            f.write('@' + when + '\n')

    def environment(self, **more):
        # No sync is set up unless a test writes config/orb/sync.conf.
        env = dict(self.session.env, TZ='Europe/Berlin', HOME=self.home,
                   XDG_RUNTIME_DIR=self.runtime, LD_PRELOAD=FAKETIME,
                   XDG_CONFIG_HOME=os.path.join(self.scratch, 'config'),
                   # The sanitizer build's run-time need not come first with libfaketime preloaded.
                   ASAN_OPTIONS='verify_asan_link_order=0',
                   FAKETIME_TIMESTAMP_FILE=self.clock, FAKETIME_NO_CACHE='1',
                   FAKETIME_DONT_FAKE_MONOTONIC='1', **more)
        env.pop('XDG_DATA_HOME', None)
        return env

    def start(self, when, command=None, cwd=None, **env):
        """Starts the reminders with the clock at `when`, on the test's folder."""
        self.set_clock(when)
        command = command or [ORB, '--data', self.folder, '--remind']
        process = subprocess.Popen(command, cwd=cwd or self.folder,
                                   env=self.environment(**env),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        def stop():
            if process.poll() is None:
                process.kill()
                process.communicate(timeout=10)
        self.addCleanup(stop)
        time.sleep(0.5)
        if process.poll() is not None:
            self.fail('the reminders ended at once: %r' % (process.communicate(timeout=10),))
        return process

    def second(self, *args):
        """Another `orb --remind` run to its end."""
        return subprocess.run([ORB, *args, '--remind'], cwd=self.scratch,
                              env=self.environment(), capture_output=True, timeout=20)

    def notifications(self):
        return self.session.notifications()

    def wait_for(self, count, seconds):
        """The notifications once `count` have come, or after `seconds`."""
        deadline = time.monotonic() + seconds
        while len(self.notifications()) < count and time.monotonic() < deadline:
            time.sleep(0.1)
        return self.notifications()

    def write_diary(self, records, name='ORB.DAT'):
        with open(self.path(name), 'wb') as f:
            f.write(encoded(records))

    def jump_to(self, when):
        """Sets the clock to `when` and has the reminders read the diary again:
        libfaketime's jump sets no real clock, so no timer of theirs sees it."""
        self.set_clock(when)
        self.append([record(b'Later', 1, 3, 2027, 11, 0)])

    def append(self, records):
        with open(self.path('ORB.DAT'), 'ab') as f:
            f.write(encoded(records))

    def sync_stand_in(self, then, set_up=True):
        """The command that runs the reminders from a copy of orb-commands
        with a stand-in for orb-commands beside it, which the reminders start
        for each sync: it notes its arguments in syncs.log, then runs the
        shell commands `then`. With `set_up`, a settings file asks for a sync
        every minute."""
        folder = os.path.join(self.scratch, 'bin')
        os.mkdir(folder)
        copy = os.path.join(folder, 'reminders')
        shutil.copy2(os.path.join(os.path.dirname(ORB), 'orb-commands'), copy)
        self.sync_log = os.path.join(self.scratch, 'syncs.log')
        stand_in = os.path.join(folder, 'orb-commands')
        with open(stand_in, 'w') as f:
            f.write('#!/bin/sh\necho "$*" >> %s\n%s\n' % (self.sync_log, then))
        os.chmod(stand_in, 0o755)
        if set_up:
            os.makedirs(os.path.join(self.scratch, 'config/orb'))
            with open(os.path.join(self.scratch, 'config/orb/sync.conf'), 'w') as f:
                f.write('url = https://calendar.example.org/dav/ann/\nuser = ann\n'
                        'every_minutes = 1\n')
        return [copy, '--data', self.folder, '--remind']

    def syncs(self):
        if not os.path.exists(self.sync_log):
            return []
        with open(self.sync_log) as f:
            return f.read().splitlines()

    def wait_for_syncs(self, count, seconds):
        deadline = time.monotonic() + seconds
        while len(self.syncs()) < count and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.syncs()

    def test_a_sync_at_start_after_a_burst_of_changes_and_each_interval(self):
        process = self.start('2027-03-01 09:00:00', self.sync_stand_in(
            'echo "orb: the server is not there" >&2; exit 1'))
        self.assertEqual(self.wait_for_syncs(1, 3), ['--data %s --sync' % self.folder])
        for k in range(3):
            self.append([record(b'Call %d' % k, 2, 3, 2027, 10, k)])
            time.sleep(0.3)
        self.assertEqual(len(self.wait_for_syncs(2, 3.5)), 1, 'not before the writes settle')
        self.assertEqual(len(self.wait_for_syncs(2, 4)), 2, 'one a few seconds after the last')
        time.sleep(1.5)
        self.assertEqual(len(self.syncs()), 2, 'one for the whole burst')
        # A minute after the last start; the jump of the faked clock is seen
        # when the folder changes (a file that is not the diary).
        self.set_clock('2027-03-01 09:01:30')
        open(self.path('wake'), 'w').close()
        self.assertEqual(len(self.wait_for_syncs(3, 3)), 3)
        process.kill()
        _, errors = process.communicate(timeout=10)
        self.assertEqual([line for line in errors.decode().splitlines() if 'sync' in line],
                         ['orb: the sync failed: the server is not there'] * 3)

    def test_a_slow_sync_holds_up_no_reminder_and_its_own_writes_start_none(self):
        self.write_diary([record(b'Dentist', 1, 3, 2027, 10, 0)])
        received = os.path.join(self.scratch, 'received')
        with open(received, 'wb') as f:
            f.write(encoded([record(b'From the server', 2, 3, 2027, 9, 0)]))
        # As a sync that receives an event: it writes the diary, late.
        process = self.start('2027-03-01 09:59:57', self.sync_stand_in(
            'sleep 6; cat %s >> "$2/ORB.DAT"' % received))
        sent = self.wait_for(1, 5)
        self.assertEqual(len(sent), 1)
        self.assertIn('"Dentist" "10:00"', sent[0])
        self.append([record(b'Typed meanwhile', 2, 3, 2027, 11, 0)])
        time.sleep(1)
        self.assertEqual(len(self.syncs()), 1, 'one at a time')
        time.sleep(9)  # the sync ends and wrote the diary; that starts none
        self.assertEqual(len(self.syncs()), 1)
        with open(self.path('ORB.DAT'), 'rb') as f:
            self.assertIn(b'From the server', f.read())
        self.assertIsNone(process.poll())

    def test_no_sync_without_a_settings_file(self):
        process = self.start('2027-03-01 09:00:00', self.sync_stand_in('exit 0', set_up=False))
        self.append([record(b'Call Ann', 2, 3, 2027, 10, 0)])
        time.sleep(6.5)
        self.assertEqual(self.syncs(), [])
        self.assertIsNone(process.poll())

    def test_one_notification_at_its_minute(self):
        self.write_diary([record(b'Dentist', 1, 3, 2027, 10, 0),
                          record(b'Later', 1, 3, 2027, 10, 5),
                          record(b'Yesterday', 28, 2, 2027, 10, 0)])
        started = time.monotonic()
        self.start('2027-03-01 09:59:57')
        self.assertEqual(self.wait_for(1, 3.5 - (time.monotonic() - started) - 0.8), [])
        sent = self.wait_for(1, 5)
        self.assertEqual(len(sent), 1)
        self.assertIn('"orb" "Dentist" "10:00"', sent[0])
        time.sleep(2)  # nothing more, and nothing twice
        self.assertEqual(len(self.notifications()), 1)

    def test_one_process_per_diary_however_its_folder_is_named(self):
        self.write_diary([])
        self.start('2027-03-01 09:00:00')
        os.symlink(self.folder, os.path.join(self.scratch, 'link'))
        names = [self.folder, os.path.join(self.scratch, 'link'),
                 os.path.join(self.scratch, 'data', '..', 'data')]
        bound = os.path.join(self.scratch, 'bound')
        os.mkdir(bound)
        if subprocess.run(['mount', '--bind', self.folder, bound],
                          capture_output=True).returncode == 0:
            self.addCleanup(subprocess.run, ['umount', bound])
            names.append(bound)
        for name in names:
            second = self.second('--data', name)
            self.assertEqual(second.returncode, 0, name)
            self.assertIn(b'already running', second.stdout, name)

    def test_packing_while_it_waits(self):
        self.write_diary([record(b'Old', 1, 2, 2027, 8, 0), record(b'Standup', 1, 3, 2027, 10, 0)])
        self.start('2027-03-01 09:59:56')
        # As packing does: a new file renamed over the diary.
        self.write_diary([record(b'Standup', 1, 3, 2027, 10, 0)], 'new')
        os.rename(self.path('new'), self.path('ORB.DAT'))
        self.append([record(b'After packing', 1, 3, 2027, 10, 0)])
        sent = self.wait_for(2, 8)
        self.assertEqual(len(sent), 2)
        self.assertIn('"Standup" "10:00"', sent[0])
        self.assertIn('"After packing" "10:00"', sent[1])

    def test_appointment_added_while_it_waits(self):
        self.start('2027-03-01 09:59:56')  # no diary yet: it would sleep till midnight
        self.append([record(b'Call Ann', 1, 3, 2027, 10, 0)])
        sent = self.wait_for(1, 8)
        self.assertEqual(len(sent), 1)
        self.assertIn('"Call Ann" "10:00"', sent[0])

    def test_appointment_stored_during_its_own_minute(self):
        self.start('2027-03-01 10:00:05')
        time.sleep(1)
        self.append([record(b'Now', 1, 3, 2027, 10, 0)])
        sent = self.wait_for(1, 5)
        self.assertEqual(len(sent), 1)
        self.assertIn('"Now" "10:00"', sent[0])
        self.append([record(b'Later', 1, 3, 2027, 11, 0)])  # read again: nothing twice
        time.sleep(1.5)
        self.assertEqual(len(self.notifications()), 1)

    def test_a_diary_reached_through_a_link_is_watched_where_it_is(self):
        other = os.path.join(self.scratch, 'elsewhere')
        os.mkdir(other)
        open(os.path.join(other, 'diary.dat'), 'wb').close()
        os.symlink(os.path.join(other, 'diary.dat'), self.path('ORB.DAT'))
        self.start('2027-03-01 09:59:56')
        self.append([record(b'Through the link', 1, 3, 2027, 10, 0)])
        sent = self.wait_for(1, 8)
        self.assertEqual(len(sent), 1)
        self.assertIn('"Through the link" "10:00"', sent[0])

    def test_a_minute_that_passes_while_the_diary_is_not_there_is_sent_later(self):
        # The diary renamed away, or a folder in its place, while its minute passes.
        for in_its_place in ('nothing', 'folder', 'pipe'):
            with self.subTest(in_its_place=in_its_place):
                before = len(self.notifications())
                self.write_diary([record(b'Dentist', 1, 3, 2027, 10, 0)], 'away')
                if in_its_place == 'folder':
                    os.mkdir(self.path('ORB.DAT'))
                elif in_its_place == 'pipe':
                    os.mkfifo(self.path('ORB.DAT'))  # cannot be read, even by root
                process = self.start('2027-03-01 09:59:58')
                time.sleep(3)  # 10:00 comes
                self.set_clock('2027-03-01 10:01:30')  # and passes
                time.sleep(1)
                if in_its_place == 'folder':
                    os.rmdir(self.path('ORB.DAT'))
                os.rename(self.path('away'), self.path('ORB.DAT'))
                sent = self.wait_for(before + 1, 5)[before:]
                self.assertEqual(len(sent), 1)
                self.assertIn('"Dentist" "Missed: 01-03-2027 10:00"', sent[0])
                process.kill()
                process.communicate(timeout=10)
                os.unlink(self.path('ORB.DAT'))

    def test_clock_jump_over_an_appointment_is_sent_as_missed(self):
        self.write_diary([record(b'Lunch', 1, 3, 2027, 12, 0),
                          record(b'Meeting', 1, 3, 2027, 10, 0)])
        self.start('2027-03-01 09:59:58')
        self.set_clock('2027-03-01 12:30:00')
        sent = self.wait_for(2, 8)
        self.assertEqual(len(sent), 2)
        self.assertIn('"Meeting" "Missed: 01-03-2027 10:00"', sent[0])
        self.assertIn('"Lunch" "Missed: 01-03-2027 12:00"', sent[1])
        time.sleep(1.5)
        self.assertEqual(len(self.notifications()), 2)

    def test_clock_set_back_across_the_minute_rings_once(self):
        self.write_diary([record(b'Dentist', 1, 3, 2027, 10, 0)])
        self.start('2027-03-01 09:59:58')
        self.assertEqual(len(self.wait_for(1, 5)), 1)
        self.jump_to('2027-03-01 09:59:56')
        time.sleep(6)  # 10:00 comes again
        self.assertEqual(len(self.notifications()), 1)

    def restart_and_ring(self, restart):
        self.write_diary([record(b'First', 1, 3, 2027, 10, 0),
                          record(b'Second', 1, 3, 2027, 10, 1)])
        self.start('2027-03-01 09:59:58')
        self.assertEqual(len(self.wait_for(1, 5)), 1)
        restart()
        self.jump_to('2027-03-01 10:00:58')
        sent = self.wait_for(2, 8)
        self.assertEqual(len(sent), 2)
        self.assertIn('"Second" "10:01"', sent[1])

    def test_the_notification_service_restarted(self):
        self.restart_and_ring(lambda: (self.session.stop_mock(), self.session.start_mock()))

    def test_the_session_bus_restarted(self):
        self.restart_and_ring(lambda: (self.session.stop_bus(), self.session.start_bus(),
                                       self.session.start_mock()))

    def test_data_folder_removed_and_made_again(self):
        self.start('2027-03-01 09:59:50')
        shutil.rmtree(self.folder)
        time.sleep(0.5)
        os.mkdir(self.folder)
        self.write_diary([record(b'In the new folder', 1, 3, 2027, 10, 0)])
        sent = self.wait_for(1, 15)
        self.assertEqual(len(sent), 1)
        self.assertIn('"In the new folder" "10:00"', sent[0])
        self.assertIn(b'already running', self.second('--data', self.folder).stdout)

    def test_warning_ahead_of_the_appointment(self):
        self.write_diary([record(b'Dentist', 1, 3, 2027, 10, 10)])
        self.start('2027-03-01 09:59:58',
                   [ORB, '--data', self.folder, '--remind', '--before', '10'])
        sent = self.wait_for(1, 5)
        self.assertEqual(len(sent), 1)
        self.assertIn('"Dentist" "in 10 minutes, at 10:10"', sent[0])
        self.jump_to('2027-03-01 10:09:58')
        sent = self.wait_for(2, 6)
        self.assertEqual(len(sent), 2)
        self.assertIn('"Dentist" "10:10"', sent[1])

    def test_silent_while_the_window_rings(self):
        lock_folder = os.path.join(self.runtime, 'orb')
        os.makedirs(lock_folder, 0o700, exist_ok=True)
        window = open(os.path.join(lock_folder, 'window-' + diary_key(self.folder)), 'w')
        self.addCleanup(window.close)
        fcntl.flock(window, fcntl.LOCK_SH)  # as ORB's window holds it while it rings
        self.write_diary([record(b'Dentist', 1, 3, 2027, 10, 0)])
        self.start('2027-03-01 09:59:58')
        self.assertEqual(self.wait_for(1, 5), [])

    def test_another_user_cannot_stop_or_silence_them(self):
        if os.geteuid() != 0:
            self.skipTest('needs root, to make a second account with useradd')
        name = 'orbtest%d' % os.getpid()
        subprocess.run(['useradd', '--no-create-home', '--shell', '/usr/sbin/nologin', name],
                       check=True, capture_output=True)
        self.addCleanup(subprocess.run, ['userdel', name], capture_output=True)
        other = pwd.getpwnam(name)
        # What the other account tries: the names that used to say "already
        # running" and "the window rings", and files where the locks live.
        attempt = r'''
import os, socket, sys, time
folder, runtime = sys.argv[1], sys.argv[2]
held = []
for role in ('remind', 'window'):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind('\0orb-%s:%s' % (role, folder))
    s.listen(4)
    held.append(s)
for path in (runtime + '/orb', runtime + '/orb/remind-x'):
    try:
        os.mkdir(path)
        print('made', path)
    except OSError:
        pass
print('ready', flush=True)
time.sleep(60)
'''
        squatter = subprocess.Popen([sys.executable, '-c', attempt, self.folder, self.runtime],
                                    user=other.pw_uid, group=other.pw_gid, extra_groups=[],
                                    stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (squatter.kill(), squatter.communicate(timeout=10)))
        self.assertEqual(squatter.stdout.readline().strip(), 'ready')  # and made nothing
        self.write_diary([record(b'Dentist', 1, 3, 2027, 10, 0)])
        self.start('2027-03-01 09:59:58')  # fails if it says "already running"
        sent = self.wait_for(1, 5)
        self.assertEqual(len(sent), 1)
        self.assertIn('"Dentist" "10:00"', sent[0])

    def test_installed_unit_and_autostart_entry_started_from_home(self):
        prefix = os.path.join(self.scratch, 'usr')
        subprocess.run(['cmake', '--install', BUILD, '--prefix', prefix], check=True,
                       capture_output=True, timeout=120)
        with open(os.path.join(prefix, 'lib/systemd/user/orb-remind.service')) as f:
            unit = re.search(r'^ExecStart=(.*)$', f.read(), re.M).group(1).split()
        with open(os.path.join(prefix, 'share/orb/orb-remind.desktop')) as f:
            entry = re.search(r'^Exec=(.*)$', f.read(), re.M).group(1).split()
        data = os.path.join(self.home, '.local/share/orb')
        os.makedirs(data)
        with open(os.path.join(data, 'ORB.DAT'), 'wb') as f:
            f.write(encoded([record(b'In the data folder', 1, 3, 2027, 10, 0)]))
        with open(os.path.join(self.home, 'ORB.DAT'), 'wb') as f:
            f.write(encoded([record(b'Not this one', 1, 3, 2027, 10, 0)]))
        path = os.path.join(prefix, 'bin') + ':' + os.environ['PATH']
        for command in (unit, entry):
            with self.subTest(command=command):
                before = len(self.notifications())
                self.assertEqual(command[0], 'orb')
                process = self.start('2027-03-01 09:59:58', command, cwd=self.home, PATH=path)
                sent = self.wait_for(before + 1, 5)[before:]
                self.assertEqual(len(sent), 1)
                self.assertIn('"In the data folder" "10:00"', sent[0])
                process.kill()
                process.communicate(timeout=10)

    def test_silent_while_the_window_rings_through_orb_commands(self):
        # The window itself starts this holder while its main screen rings
        # the alarms, and closes its standard input when that ends.
        holder = subprocess.Popen(
            [os.path.join(os.path.dirname(ORB), 'orb-commands'), '--hold-window-rings'],
            cwd=self.folder, env=self.environment(), stdin=subprocess.PIPE)
        self.addCleanup(holder.kill)
        time.sleep(0.5)
        self.assertIsNone(holder.poll(), 'the holder ended while its input was open')
        self.write_diary([record(b'Dentist', 1, 3, 2027, 10, 0)])
        self.start('2027-03-01 09:59:58')
        self.assertEqual(self.wait_for(1, 5), [])
        holder.stdin.close()
        self.assertEqual(holder.wait(timeout=5), 0)


if __name__ == '__main__':
    ORB = os.path.abspath(sys.argv[1])
    BUILD = os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
