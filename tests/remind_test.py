#!/usr/bin/python3
"""`orb --remind` against a mock notification service (python3-dbusmock) on
a private session bus, with its clock set by libfaketime.

Run inside dbus-run-session: remind_test.py ORB
"""
import glob
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

ORB = None
FAKETIME = (glob.glob('/usr/lib/*/faketime/libfaketime.so.1') + [''])[0]


def record(name, dd, mm, yy, h, m):
    return name.ljust(40, b'\0') + struct.pack('<5h', dd, mm, yy, h, m)


def encoded(records):
    return b''.join(records).replace(b'\n', b'\r\n')


def has_notification_service():
    reply = subprocess.run(
        ['dbus-send', '--session', '--print-reply', '--dest=org.freedesktop.DBus',
         '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner',
         'string:org.freedesktop.Notifications'], capture_output=True, timeout=10)
    return b'boolean true' in reply.stdout


class Reminders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.log = tempfile.NamedTemporaryFile(prefix='orb-notify-', delete=False).name
        cls.mock = subprocess.Popen([sys.executable, '-m', 'dbusmock', '--session', '-t',
                                     'notification_daemon', '-l', cls.log])
        deadline = time.monotonic() + 20
        while not has_notification_service():
            if time.monotonic() > deadline:
                raise RuntimeError('the mock notification service did not start')
            time.sleep(0.1)

    @classmethod
    def tearDownClass(cls):
        cls.mock.terminate()
        cls.mock.wait(timeout=10)
        os.unlink(cls.log)

    def setUp(self):
        self.assertTrue(FAKETIME, 'libfaketime is not installed')
        self.folder = tempfile.mkdtemp(prefix='orb-remind-')
        self.addCleanup(shutil.rmtree, self.folder)
        self.clock = os.path.join(self.folder, 'clock')
        self.log_start = os.path.getsize(self.log)

    def path(self, name):
        return os.path.join(self.folder, name)

    def set_clock(self, when):
        with open(self.clock, 'w') as f:
            f.write('@' + when + '\n')

    def start(self, when):
        """Starts the reminders with the clock at `when`, in the folder."""
        self.set_clock(when)
        # The sanitizer build's run-time need not come first with libfaketime preloaded.
        env = dict(os.environ, TZ='Europe/Berlin', LD_PRELOAD=FAKETIME,
                   ASAN_OPTIONS='verify_asan_link_order=0',
                   FAKETIME_TIMESTAMP_FILE=self.clock, FAKETIME_NO_CACHE='1',
                   FAKETIME_DONT_FAKE_MONOTONIC='1')
        process = subprocess.Popen([ORB, '--remind'], cwd=self.folder, env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        def stop():
            process.kill()
            process.communicate(timeout=10)
        self.addCleanup(stop)
        time.sleep(0.5)
        self.assertIsNone(process.poll(), 'the reminders ended at once')
        return process

    def notifications(self):
        with open(self.log, 'rb') as f:
            f.seek(self.log_start)
            lines = f.read().decode().splitlines()
        return [line.split(' ', 1)[1] for line in lines if ' Notify ' in line]

    def wait_for(self, count, seconds):
        """The notifications once `count` have come, or after `seconds`."""
        deadline = time.monotonic() + seconds
        while len(self.notifications()) < count and time.monotonic() < deadline:
            time.sleep(0.1)
        return self.notifications()

    def write_diary(self, records):
        with open(self.path('ORB.DAT'), 'wb') as f:
            f.write(encoded(records))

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

    def test_second_process_says_so(self):
        self.write_diary([])
        self.start('2027-03-01 09:00:00')
        second = subprocess.run([ORB, '--remind'], cwd=self.folder, capture_output=True,
                                timeout=20)
        self.assertEqual(second.returncode, 0)
        self.assertIn(b'already running', second.stdout)

    def test_packing_while_it_waits(self):
        self.write_diary([record(b'Old', 1, 2, 2027, 8, 0), record(b'Standup', 1, 3, 2027, 10, 0)])
        self.start('2027-03-01 09:59:56')
        # As packing does: a new file renamed over the diary.
        with open(self.path('ORB.TMP'), 'wb') as f:
            f.write(encoded([record(b'Standup', 1, 3, 2027, 10, 0)]))
        os.rename(self.path('ORB.TMP'), self.path('ORB.DAT'))
        with open(self.path('ORB.DAT'), 'ab') as f:
            f.write(encoded([record(b'After packing', 1, 3, 2027, 10, 0)]))
        sent = self.wait_for(2, 8)
        self.assertEqual(len(sent), 2)
        self.assertIn('"Standup" "10:00"', sent[0])
        self.assertIn('"After packing" "10:00"', sent[1])

    def test_appointment_added_while_it_waits(self):
        self.start('2027-03-01 09:59:56')  # no diary yet: it would sleep till midnight
        with open(self.path('ORB.DAT'), 'ab') as f:
            f.write(encoded([record(b'Call Ann', 1, 3, 2027, 10, 0)]))
        sent = self.wait_for(1, 8)
        self.assertEqual(len(sent), 1)
        self.assertIn('"Call Ann" "10:00"', sent[0])

    def test_appointment_stored_during_its_own_minute(self):
        self.start('2027-03-01 10:00:05')
        time.sleep(1)
        with open(self.path('ORB.DAT'), 'ab') as f:
            f.write(encoded([record(b'Now', 1, 3, 2027, 10, 0)]))
        sent = self.wait_for(1, 5)
        self.assertEqual(len(sent), 1)
        self.assertIn('"Now" "10:00"', sent[0])
        with open(self.path('ORB.DAT'), 'ab') as f:  # read again: nothing twice
            f.write(encoded([record(b'Later', 1, 3, 2027, 11, 0)]))
        time.sleep(1.5)
        self.assertEqual(len(self.notifications()), 1)

    def test_a_minute_that_passes_while_the_diary_cannot_be_read_is_sent_later(self):
        os.mkfifo(self.path('ORB.DAT'))  # no diary that can be read, even by root
        self.start('2027-03-01 09:59:58')
        time.sleep(3)  # 10:00 comes
        self.set_clock('2027-03-01 10:01:30')  # and passes
        time.sleep(1)
        with open(self.path('new'), 'wb') as f:  # a readable diary takes its place
            f.write(encoded([record(b'Dentist', 1, 3, 2027, 10, 0)]))
        os.rename(self.path('new'), self.path('ORB.DAT'))
        sent = self.wait_for(1, 5)
        self.assertEqual(len(sent), 1)
        self.assertIn('"Dentist" "Missed: 01-03-2027 10:00"', sent[0])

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

    def test_silent_while_the_window_is_open(self):
        window = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        window.bind('\0orb-window:' + os.path.realpath(self.folder))
        window.listen(4)
        self.addCleanup(window.close)
        self.write_diary([record(b'Dentist', 1, 3, 2027, 10, 0)])
        self.start('2027-03-01 09:59:58')
        self.assertEqual(self.wait_for(1, 5), [])

    def test_silent_while_the_window_rings_through_orb_commands(self):
        # The window itself starts this holder while its main screen rings
        # the alarms, and closes its standard input when that ends.
        holder = subprocess.Popen(
            [os.path.join(os.path.dirname(ORB), 'orb-commands'), '--hold-window-rings'],
            cwd=self.folder, stdin=subprocess.PIPE)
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
    unittest.main(argv=sys.argv[:1], verbosity=2)
