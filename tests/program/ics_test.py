#!/usr/bin/python3
"""The iCalendar commands of the real binary: export, import, and a second
parser (python3-icalendar) reading what ORB writes.

Usage: ics_test.py ORB FIXTURES
"""
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import glob

import icalendar

ORB = FIXTURES = None
FAKETIME = (glob.glob('/usr/lib/*/faketime/libfaketime.so.1') + [''])[0]
FULL_RANGE = ['--from', '1000-01-01', '--until', '9999-12-31']


def record(name, dd, mm, yy, h, m):
    return name.ljust(40, b'\0')[:40] + struct.pack('<5h', dd, mm, yy, h, m)


def slurp(path):
    with open(path, 'rb') as f:
        return f.read()


def write_text(path, text):
    with open(path, 'w') as f:
        f.write(text)


def write_diary(folder, records):
    with open(os.path.join(folder, 'ORB.DAT'), 'wb') as f:
        f.write(b''.join(records).replace(b'\n', b'\r\n'))


def read_diary(folder):
    path = os.path.join(folder, 'ORB.DAT')
    if not os.path.exists(path):
        return []
    data = slurp(path).replace(b'\r\n', b'\n')
    return [(data[k:k + 40].split(b'\0')[0],) + struct.unpack('<5h', data[k + 40:k + 50])
            for k in range(0, len(data) - 49, 50)]


def orb(folder, *args, env=None):
    """ORB on the diary in `folder`, unless the arguments name another."""
    env = dict(os.environ, TZ='Europe/Berlin', **(env or {}))
    data = [] if '--data' in args else ['--data', '.']
    return subprocess.run([ORB, *data, *args], cwd=folder, env=env, capture_output=True,
                          timeout=60)


# Records as a user may have them: code page 437 letters and symbols, the
# characters iCalendar escapes, the longest name, the bytes the line-end
# rule touches; and records that are no real date.
REAL = [
    record(b'Dentist, Dr. M\x81ller; room 2', 24, 12, 2026, 10, 0),
    record(b'Back\\slash \x01 \x9b \xe0\xe1 \xdb', 13, 1, 2027, 13, 13),
    record(b'x' * 39, 10, 10, 2027, 10, 10),
    record(b'Twenty-sixth', 26, 2, 2028, 0, 26),
    record(b'Leap day', 29, 2, 2028, 23, 59),
]
UNREAL = [
    record(b'April the 31st', 31, 4, 2027, 9, 0),
    record(b'Year as typed', 1, 5, 26, 9, 0),
    record(b'Month zero', 1, 0, 2027, 9, 0),
    record(b'No leap day in 2100', 29, 2, 2100, 9, 0),
]


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='orb-ics-')
        self.addCleanup(shutil.rmtree, self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)


class Export(Folder):
    def test_round_trip_and_second_parser(self):
        write_diary(self.folder, REAL[:2] + UNREAL + REAL[2:])
        first = orb(self.folder, '--export-ics', 'diary.ics')
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertIn(b'4 appointments left out', first.stderr)

        calendar = icalendar.Calendar.from_ical(slurp(self.path('diary.ics')))
        events = calendar.walk('VEVENT')
        self.assertEqual(len(events), len(REAL))
        for event, raw in zip(events, REAL):
            name, dd, mm, yy, h, m = read_fields(raw)
            self.assertEqual(str(event['SUMMARY']), name.decode('cp437').replace('\x01', '\u263a'))
            start = event.decoded('DTSTART')
            self.assertIsNone(start.tzinfo)  # wall-clock time, no zone
            self.assertEqual((start.day, start.month, start.year, start.hour, start.minute),
                             (dd, mm, yy, h, m))
            alarm = event.walk('VALARM')[0]
            self.assertEqual(str(alarm['ACTION']), 'DISPLAY')
            self.assertEqual(alarm.decoded('TRIGGER').total_seconds(), 0)
        uids = [str(e['UID']) for e in events]
        self.assertEqual(len(set(uids)), len(uids))

        # Exported again, after the oldest record was packed away: same UIDs.
        write_diary(self.folder, REAL[1:])
        again = orb(self.folder, '--export-ics')
        self.assertEqual(again.returncode, 0, again.stderr)
        later = icalendar.Calendar.from_ical(again.stdout).walk('VEVENT')
        self.assertEqual([str(e['UID']) for e in later], uids[1:])

        empty = tempfile.mkdtemp(dir=self.folder)
        back = orb(empty, '--import-ics', self.path('diary.ics'), *FULL_RANGE)
        self.assertEqual(back.returncode, 0, back.stderr)
        self.assertEqual(back.stdout, b'5 imported\n')
        self.assertEqual(read_diary(empty), [read_fields(r) for r in REAL])

    def test_export_and_import_give_the_same_records(self):
        # Every record ORB can store and export: blanks around a name, two
        # identical records, years after 3000; year 32767 cannot be written.
        records = REAL + [record(b'  Blanks around  ', 1, 2, 2027, 8, 0),
                          record(b'Twice', 2, 2, 2027, 8, 0), record(b'Twice', 2, 2, 2027, 8, 0),
                          record(b' ', 3, 2, 2027, 8, 0), record(b'', 4, 2, 2027, 8, 0),
                          record(b'Far ahead', 1, 1, 3001, 12, 0),
                          record(b'Last day', 31, 12, 9999, 23, 59)]
        write_diary(self.folder, records + [record(b'Too far', 1, 1, 32767, 0, 0)])
        out = orb(self.folder, '--export-ics', 'all.ics')
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(b'1 appointment left out', out.stderr)
        self.assertEqual(len(icalendar.Calendar.from_ical(slurp(self.path('all.ics')))
                             .walk('VEVENT')), len(records))
        empty = tempfile.mkdtemp(dir=self.folder)
        back = orb(empty, '--import-ics', self.path('all.ics'), *FULL_RANGE)
        self.assertEqual(back.stdout, b'%d imported\n' % len(records), back.stderr)
        self.assertEqual(slurp(os.path.join(empty, 'ORB.DAT')),
                         b''.join(records).replace(b'\n', b'\r\n'))
        # Into the diary it came from: all there already.
        again = orb(self.folder, '--import-ics', 'all.ics', *FULL_RANGE)
        self.assertEqual(again.stdout, b'0 imported, %d skipped: %d already there\n'
                         % (len(records), len(records)), again.stderr)

    def test_file_keeps_its_mode_and_link(self):
        write_diary(self.folder, REAL)
        write_text(self.path('real.ics'), 'old')
        os.chmod(self.path('real.ics'), 0o640)
        os.symlink('real.ics', self.path('link.ics'))
        result = orb(self.folder, '--export-ics', 'link.ics')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.islink(self.path('link.ics')))
        self.assertEqual(stat.S_IMODE(os.stat(self.path('real.ics')).st_mode), 0o640)
        self.assertIn(b'BEGIN:VEVENT', slurp(self.path('real.ics')))
        self.assertEqual(sorted(os.listdir(self.folder)), ['ORB.DAT', 'link.ics', 'real.ics'])

    def test_files_named_from_where_the_command_was_typed(self):
        data = self.path('data')
        os.mkdir(data)
        write_diary(data, REAL)
        out = orb(self.folder, '--data', 'data', '--export-ics', 'diary.ics')
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(sorted(os.listdir(data)), ['ORB.DAT'])
        os.mkdir(self.path('other'))
        back = orb(self.folder, '--data', 'other', '--import-ics', 'diary.ics', *FULL_RANGE)
        self.assertEqual(back.returncode, 0, back.stderr)
        self.assertEqual(read_diary(self.path('other')), [read_fields(r) for r in REAL])

    def test_bad_targets_are_reported_and_change_nothing(self):
        write_diary(self.folder, REAL)
        os.symlink('ORB.DAT', self.path('diary-link'))
        before = slurp(self.path('ORB.DAT'))
        for target, message in (('no/such/folder/diary.ics', b'No such file or directory'),
                                ('ORB.DAT', b'the diary itself'),
                                ('diary-link', b'the diary itself'),
                                ('orb.ini', b'settings file')):
            with self.subTest(target=target):
                result = orb(self.folder, '--export-ics', target)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
        self.assertEqual(slurp(self.path('ORB.DAT')), before)
        self.assertEqual(sorted(os.listdir(self.folder)), ['ORB.DAT', 'diary-link'])


def read_fields(raw):
    return (raw[:40].split(b'\0')[0],) + struct.unpack('<5h', raw[40:50])


class Import(Folder):
    def run_import(self, fixture, *args):
        return orb(self.folder, '--import-ics', os.path.join(FIXTURES, fixture),
                   '--from', '2027-01-01', '--until', '2027-12-31', *args)

    def test_fixtures(self):
        cases = [
            ('google.ics', [], b'7 imported, 2 skipped: 1 cancelled, 1 outside the dates\n', [
                (b'Team stand-up', 4, 1, 2027, 15, 0), (b'Team stand-up', 11, 1, 2027, 15, 0),
                (b'Team stand-up', 25, 1, 2027, 15, 0), (b'Team stand-up', 1, 2, 2027, 15, 0),
                (b'Team stand-up', 8, 2, 2027, 15, 0), (b'Flight to Boston', 15, 3, 2027, 18, 30),
                (b'Call with NYC', 22, 3, 2027, 15, 0)]),
            ('outlook.ics', [], b'4 imported, 1 skipped: 1 cancelled\n', [
                (b'Weekly review', 1, 3, 2027, 11, 0), (b'Weekly review', 22, 3, 2027, 11, 0),
                (b'Weekly review', 29, 3, 2027, 11, 0),
                (b'Weekly review (moved)', 9, 3, 2027, 15, 30)]),
            ('apple.ics', [], b'5 imported, 2 skipped: 1 all-day, 1 not an event\n', [
                (b'Yoga', 5, 5, 2027, 18, 30), (b'Piano lesson', 3, 5, 2027, 17, 0),
                (b'Piano lesson', 5, 5, 2027, 17, 0), (b'Piano lesson', 7, 5, 2027, 17, 0),
                (b'Piano lesson', 10, 5, 2027, 17, 0)]),
            ('apple.ics', ['--all-day'], b'6 imported, 1 skipped: 1 not an event\n', [
                (b'Yoga', 5, 5, 2027, 18, 30), (b'Birthday', 12, 6, 2027, 0, 0)]),
            ('zone_names.ics', [], b'1 imported, 1 skipped: 1 in an unknown time zone\n', [
                (b'Call Tokyo', 1, 7, 2027, 11, 0)]),
            ('folded.ics', [], b'2 imported\n', [
                (b'Meeting about the quarterly budget, the', 1, 7, 2027, 8, 0),
                (b'Caf\x82 ? ?5 na\x8bve \x82 \\ end', 1, 7, 2027, 9, 0)]),
            # RFC 5545 §3.3.5 at the edges of daylight saving time, in a zone
            # the file defines and one from the system: a time in the gap
            # moves forward by the gap, one in the overlap is the first; a
            # daily rule keeps its time where it exists; an UNTIL in UTC.
            ('dst.ics', [], b'8 imported\n', [
                (b'In the spring gap', 14, 3, 2027, 8, 30),  # 07:30Z
                (b'In the autumn overlap', 7, 11, 2027, 6, 30),  # 05:30Z
                (b'Daily at half past two', 26, 3, 2027, 2, 30),
                (b'Daily at half past two', 27, 3, 2027, 2, 30),
                (b'Daily at half past two', 28, 3, 2027, 3, 30),
                (b'Daily at half past two', 29, 3, 2027, 2, 30),
                (b'Daily at half past two', 30, 3, 2027, 2, 30),
                (b'Until in UTC', 2, 6, 2027, 2, 0)]),
            ('thisandfuture.ics', [], b'6 imported\n', [
                (b'Planning', 4, 1, 2027, 10, 0), (b'Planning', 11, 1, 2027, 10, 0),
                (b'Planning (afternoons)', 18, 1, 2027, 14, 0),
                (b'Planning (afternoons)', 25, 1, 2027, 14, 0),
                (b'Planning (afternoons)', 1, 2, 2027, 14, 0),
                (b'Planning (afternoons)', 8, 2, 2027, 14, 0)]),
            # Two calendars in one file; each defines its own zones.
            ('stream.ics', [], b'2 imported, 1 skipped: 1 in an unknown time zone\n', [
                (b'From the first calendar', 1, 7, 2027, 11, 0),
                (b'From the second calendar', 3, 7, 2027, 14, 0)]),
            # An event that cannot be read is passed over, the others imported.
            ('bad_date.ics', [], b'1 imported, 1 skipped: 1 that cannot be read\n', [
                (b'A good one', 1, 8, 2027, 8, 0)]),
            # A zone repeating every second, an empty one, an offset of 99 hours.
            ('bad_zones.ics', [], b'1 imported, 3 skipped: 3 that cannot be read\n', [
                (b'Floating and fine', 1, 7, 2027, 12, 0)]),
        ]
        # A byte order mark, as some Windows programs write one.
        with open(self.path('bom.ics'), 'wb') as f:
            f.write(b'\xef\xbb\xbf' + slurp(os.path.join(FIXTURES, 'folded.ics')))
        cases.append((self.path('bom.ics'), [], b'2 imported\n', cases[5][3]))
        for fixture, args, summary, expected in cases:
            with self.subTest(fixture=fixture, args=args):
                if os.path.exists(self.path('ORB.DAT')):
                    os.unlink(self.path('ORB.DAT'))
                result = self.run_import(fixture, *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, summary)
                stored = read_diary(self.folder)
                for wanted in expected:
                    self.assertIn(wanted, stored)
                if not args:
                    self.assertEqual(sorted(stored), sorted(expected))

    def test_second_import_finds_everything_there(self):
        write_diary(self.folder, [record(b'Yoga', 5, 5, 2027, 18, 30)])
        first = self.run_import('apple.ics')
        self.assertEqual(first.stdout, b'4 imported, 3 skipped: 1 already there, 1 all-day, '
                         b'1 not an event\n')
        before = slurp(self.path('ORB.DAT'))
        second = self.run_import('apple.ics')
        self.assertEqual(second.returncode, 0)
        self.assertTrue(second.stdout.startswith(b'0 imported, 7 skipped: 5 already there'))
        self.assertEqual(slurp(self.path('ORB.DAT')), before)

    def test_default_days_are_a_year_from_today(self):
        today = dict(LD_PRELOAD=FAKETIME, FAKETIME='@2027-03-08 12:00:00',
                     ASAN_OPTIONS='verify_asan_link_order=0')
        outlook = os.path.join(FIXTURES, 'outlook.ics')
        cases = [([], today, b'3 imported, 1 skipped: 1 cancelled\n'),
                 (['--from', '2027-03-08'], {}, b'3 imported, 1 skipped: 1 cancelled\n'),
                 (['--until', '2027-03-21'], today, b'1 imported, 1 skipped: 1 cancelled\n'),
                 (['--from', '2028-03-02'], {}, b'0 imported\n'),
                 (['--from', '2026-03-02'], {}, b'1 imported\n'),  # through 1 March 2027
                 (['--from', '2026-03-01'], {}, b'0 imported\n')]
        for args, env, summary in cases:
            with self.subTest(args=args, today=bool(env)):
                if os.path.exists(self.path('ORB.DAT')):
                    os.unlink(self.path('ORB.DAT'))
                result = orb(self.folder, '--import-ics', outlook, *args, env=env)
                self.assertEqual(result.stdout, summary, result.stderr)

    def test_broken_files_leave_the_diary_untouched(self):
        big = self.path('big.ics')
        with open(big, 'wb') as f:
            f.write(b'BEGIN:VCALENDAR\r\nVERSION:2.0\r\n')
            f.truncate(513 << 20)
        deep = self.path('deep.ics')
        with open(deep, 'wb') as f:
            f.write(slurp(os.path.join(FIXTURES, 'folded.ics'))[:-len(b'END:VCALENDAR\r\n')])
            f.write(b'BEGIN:VEVENT\r\n' * 500000 + b'END:VEVENT\r\n' * 500000)
            f.write(b'END:VCALENDAR\r\n')
        endless = self.path('endless.ics')
        write_text(endless, 'BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:e\n'
                   'DTSTART:20270101T000000Z\nRRULE:FREQ=MINUTELY\nSUMMARY:Every minute\n'
                   'END:VEVENT\nEND:VCALENDAR\n')
        write_diary(self.folder, REAL)
        before = slurp(self.path('ORB.DAT'))
        cases = [
            (endless, b'more than 100000 occurrences'),
            (deep, b'nested more than 16 deep'),
            ('missing_end.ics', b'does not end'),
            ('unclosed_event.ics', b'damaged'),
            ('not_ical.txt', b'not an iCalendar file'),
            (big, b'split the file'),
            (self.folder, b'not a plain file'),
            ('absent.ics', b'No such file'),
        ]
        for name, message in cases:
            with self.subTest(file=name):
                result = orb(self.folder, '--import-ics', os.path.join(FIXTURES, name))
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIn(b'nothing imported', result.stderr)
                self.assertEqual(slurp(self.path('ORB.DAT')), before)

    def test_newer_versions_replace_their_records(self):
        # Four versions of one event: moved, renamed, cancelled. Records the
        # user made, even of the same name, are never touched.
        mine = record(b'Review', 1, 7, 2027, 9, 0)
        write_diary(self.folder, [mine])
        steps = [(1, b'1 imported\n', [(b'Review', 9, 7, 2027, 10, 0)]),
                 (2, b'0 imported, 1 updated\n', [(b'Review', 10, 7, 2027, 11, 0)]),
                 (3, b'0 imported, 1 updated\n', [(b'Review (room 4)', 10, 7, 2027, 11, 0)]),
                 (3, b'0 imported, 1 skipped: 1 already there\n',
                  [(b'Review (room 4)', 10, 7, 2027, 11, 0)]),
                 (1, b'0 imported, 1 skipped: 1 an older version\n',
                  [(b'Review (room 4)', 10, 7, 2027, 11, 0)]),
                 (4, b'0 imported, 1 removed, 1 skipped: 1 cancelled\n', []),
                 (2, b'0 imported, 1 skipped: 1 an older version\n', [])]
        for version, summary, theirs in steps:
            with self.subTest(version=version):
                result = self.run_import('version_%d.ics' % version)
                self.assertEqual(result.stdout, summary, result.stderr)
                self.assertEqual(read_diary(self.folder), [read_fields(mine)] + theirs)
        refused = orb(self.folder, '--export-ics', 'ORB.UID')
        self.assertEqual(refused.returncode, 1)

    def test_hostile_files_cost_little(self):
        """Files built to cost time or memory are read in one pass of their
        length: each must finish well inside the test's timeout."""
        def calendar(*events):
            return (b'BEGIN:VCALENDAR\r\nVERSION:2.0\r\n' + b''.join(
                b'BEGIN:VEVENT\r\nUID:u%d\r\nDTSTART:20270701T%02d0000\r\n' % (k, 8 + k) + body +
                b'END:VEVENT\r\n' for k, body in enumerate(events)) + b'END:VCALENDAR\r\n')
        fine = b'SUMMARY:Fine\r\n'
        cases = [
            # One line of 30 MB, a name and a description; the name keeps its start.
            (calendar(b'SUMMARY:' + b'n' * (30 << 20) + b'\r\n', b'DESCRIPTION:' +
                      b'd' * (30 << 20) + b'\r\n' + fine), b'2 imported\n',
             [(b'n' * 39, 1, 7, 2027, 8, 0), (b'Fine', 1, 7, 2027, 9, 0)]),
            # 400 rules of an occurrence a minute in one event.
            (calendar(b'RRULE:FREQ=MINUTELY\r\n' * 400 + b'SUMMARY:Rules\r\n', fine),
             b'1 imported, 1 skipped: 1 that cannot be read\n', [(b'Fine', 1, 7, 2027, 9, 0)]),
            # A million properties of another program's, folded over many lines.
            (calendar(b'X-OTHER;X-P=1:value\r\n  folded on\r\n' * 1000000 + fine),
             b'1 imported\n', [(b'Fine', 1, 7, 2027, 8, 0)]),
        ]
        # Rules no date can follow, or that cannot be read, pass their event over.
        cases += [(calendar(b'RRULE:%s\r\nSUMMARY:Rule\r\n' % rule, fine),
                   b'1 imported, 1 skipped: 1 that cannot be read\n', [(b'Fine', 1, 7, 2027, 9, 0)])
                  for rule in (b'FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30', b'FREQ=BOGUS',
                               # every second of one hour of 29 February: years
                               # of steps between two occurrences
                               b'FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=29;BYHOUR=1')]
        # A listed date that no calendar has is one occurrence skipped, not the event.
        cases.append((calendar(b'RDATE:20270230T100000,20270301T100000\r\n'
                               b'EXDATE:20270231T100000\r\nSUMMARY:Listed\r\n', fine),
                      b'3 imported, 1 skipped: 1 date that cannot exist\n',
                      [(b'Listed', 1, 3, 2027, 10, 0), (b'Listed', 1, 7, 2027, 8, 0),
                       (b'Fine', 1, 7, 2027, 9, 0)]))
        for text, summary, stored in cases:
            with self.subTest(summary=summary):
                with open(self.path('hostile.ics'), 'wb') as f:
                    f.write(text)
                if os.path.exists(self.path('ORB.DAT')):
                    os.unlink(self.path('ORB.DAT'))
                result = orb(self.folder, '--import-ics', 'hostile.ics', *FULL_RANGE)
                self.assertEqual((result.returncode, result.stdout), (0, summary), result.stderr)
                self.assertEqual(read_diary(self.folder), stored)
                # Each event passed over is named with the reason.
                self.assertEqual(result.stderr.count(b'passed over'), summary.count(b'cannot be read'))

    def test_two_imports_at_once_add_once(self):
        events = b''.join(b'BEGIN:VEVENT\r\nUID:c%d\r\nDTSTART:20270701T%02d%02d00\r\n'
                          b'SUMMARY:Copy %d\r\nEND:VEVENT\r\n' % (k, k // 60 % 24, k % 60, k)
                          for k in range(2000))
        with open(self.path('many.ics'), 'wb') as f:
            f.write(b'BEGIN:VCALENDAR\r\nVERSION:2.0\r\n' + events + b'END:VCALENDAR\r\n')
        for trial in range(5):
            with self.subTest(trial=trial):
                if os.path.exists(self.path('ORB.DAT')):
                    os.unlink(self.path('ORB.DAT'))
                env = dict(os.environ, TZ='Europe/Berlin')
                runs = [subprocess.Popen([ORB, '--data', '.', '--import-ics', 'many.ics', *FULL_RANGE],
                                         cwd=self.folder, env=env, stdout=subprocess.PIPE)
                        for _ in range(2)]
                said = sorted(run.communicate(timeout=60)[0] for run in runs)
                self.assertEqual(said, [b'0 imported, 2000 skipped: 2000 already there\n',
                                        b'2000 imported\n'])
                self.assertEqual(len(read_diary(self.folder)), 2000)

    def test_bad_options(self):
        for args in (['--import-ics'], ['--from', '2027-01-01'], ['--import-ics', 'x.ics',
                     '--from', '2027-02-30'], ['--import-ics', 'x.ics', '--from', '2027-03-01',
                     '--until', '2027-02-01'], ['--export-ics', '--bogus'],
                     # a day is YYYY-MM-DD, digits only, whatever the file
                     ['--import-ics', os.path.join(FIXTURES, 'google.ics'), '--from', '2027-3-1xx'],
                     ['--import-ics', os.path.join(FIXTURES, 'google.ics'), '--until',
                      '+2027-3-01']):
            with self.subTest(args=args):
                result = orb(self.folder, *args)
                self.assertEqual(result.returncode, 2)
                self.assertTrue(result.stderr.startswith(b'orb: '))
        self.assertFalse(os.path.exists(self.path('ORB.DAT')))


if __name__ == '__main__':
    ORB, FIXTURES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
