#!/usr/bin/python3
"""`orb --sync` against real CalDAV servers (Radicale and Xandikos, started
here on 127.0.0.1), with a second client (python3-caldav) playing the phone,
and a fault proxy between ORB and Radicale.

    sync_test.py ORB

After each sync both sides must hold the same appointments: the diary's
records and the server's occurrences, in local time, compared as sorted
lists of (name, date, time), so that a duplicate shows as well as a loss.
"""
import datetime
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caldav_servers  # noqa: E402
from caldav_servers import Phone, Proxy, Radicale, Xandikos  # noqa: E402
from ics_test import read_diary, record, write_diary  # noqa: E402

ORB = None
# A zone other than the phone's, so that every event's time is converted;
# its summer time starts and ends on other days than Berlin's.
os.environ['TZ'] = 'America/New_York'
time.tzset()
TODAY = datetime.date.today()
# The import's window is today for a year; the tests keep well inside it.
LAST = TODAY + datetime.timedelta(days=360)


def at(days, hour=10, minute=0):
    """Wall time `days` from today."""
    return datetime.datetime.combine(TODAY + datetime.timedelta(days=days),
                                     datetime.time(hour, minute))


def utc(days, hour, minute=0):
    return at(days, hour, minute).replace(tzinfo=datetime.timezone.utc)


def shown(when):
    return (when.strftime('%Y-%m-%d'), when.strftime('%H:%M'))


def item(name, when):
    """One appointment as the comparisons see it; `when` in local time."""
    if when.tzinfo is not None:
        when = when.astimezone().replace(tzinfo=None)
    return (name,) + shown(when)


def counted(said, what):
    """The number before `what` in ORB's summary ("3 sent, ..."), or None."""
    found = re.search(r'(\d+) %s' % re.escape(what), said)
    return int(found.group(1)) if found else None


class Diary:
    """ORB's side: a data folder with ORB.DAT, a settings folder and a home
    of its own, and the password in a file the password command prints."""

    def __init__(self, root, server, url):
        self.folder = os.path.join(root, 'data')
        self.home = os.path.join(root, 'home')
        self.runtime = os.path.join(root, 'run')
        for folder in (self.folder, self.home, self.runtime):
            os.makedirs(folder, mode=0o700)
        self.server, self.url = server, url
        self.password = server.password or 'no-password-' + os.path.basename(root)
        self.password_file = os.path.join(root, 'password')
        with open(self.password_file, 'w') as f:
            f.write(self.password + '\n')
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, 'cfg'),
                        XDG_DATA_HOME=os.path.join(self.home, 'share'),
                        XDG_RUNTIME_DIR=self.runtime)

    def command(self, *args):
        return [ORB, '--data', self.folder, *args]

    def run(self, *args, timeout=120):
        return subprocess.run(self.command(*args), env=self.env, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=timeout)

    def set_up(self):
        out = self.run('--sync-setup', self.url, self.server.user or 'phone-owner',
                       '--password-command', 'cat ' + shlex.quote(self.password_file))
        assert out.returncode == 0, said(out)

    def sync(self, yes=False):
        return self.run('--sync', *(['--yes'] if yes else []))

    def start_sync(self):
        return subprocess.Popen(self.command('--sync'), env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def path(self, name='ORB.DAT'):
        return os.path.join(self.folder, name)

    def records(self):
        return read_diary(self.folder)

    def write(self, records):
        write_diary(self.folder, [record(name, *rest) for name, *rest in records])

    def appointments(self, first=TODAY, last=LAST):
        found = []
        for name, dd, mm, yy, h, m in self.records():
            when = datetime.datetime(yy, mm, dd, h, m)
            if first <= when.date() <= last:
                found.append(item(name.decode('cp437'), when))
        return sorted(found)

    def add(self, name, when):
        self.write(self.records() + [fields(name, when)])

    @staticmethod
    def _find(records, name, nth):
        """Where the nth record (by date) called `name` stands."""
        places = [k for k, r in enumerate(records) if r[0] == name.encode('cp437')]
        assert len(places) > nth, (name, records)
        by_date = lambda k: (records[k][3], records[k][2], records[k][1]) + records[k][4:]
        return sorted(places, key=by_date)[nth]

    def change(self, name, new_name=None, when=None, nth=0):
        """Replaces the nth record (by date) called `name` where it stands, as
        the window's change does."""
        records = self.records()
        place = self._find(records, name, nth)
        old = records[place]
        new_name = new_name.encode('cp437') if new_name else old[0]
        records[place] = fields(new_name, when) if when else (new_name,) + old[1:]
        self.write(records)

    def remove(self, name, nth=0):
        records = self.records()
        del records[self._find(records, name, nth)]
        self.write(records)

    def pack_old(self):
        """"Pack Old": the records dated before today go."""
        self.write([r for r in self.records() if datetime.date(r[3], r[2], r[1]) >= TODAY])

    def delete_all(self):
        """"Delete All": the diary goes."""
        os.remove(self.path())

    def files(self):
        """Every file ORB may have written, with its bytes."""
        found = {}
        for top in (self.folder, self.home, self.runtime):
            for where, _, names in os.walk(top):
                for name in names:
                    with open(os.path.join(where, name), 'rb') as f:
                        found[os.path.join(where, name)] = f.read()
        return found


def fields(name, when):
    name = name.encode('cp437') if isinstance(name, str) else name
    return (name, when.day, when.month, when.year, when.hour, when.minute)


def changed(name, when, change, new_name, new_when):
    """(name, time) of an appointment after `change`."""
    return (new_name if 'renamed' in change else name, new_when if 'moved' in change else when)


def said(out):
    return (out.stdout + out.stderr).decode('utf-8', 'replace')


class SyncCase(unittest.TestCase):
    """A fresh calendar on the class's server, the phone on it and a fresh
    diary set up to sync with it (through `proxy` where the class has one)."""

    server = None
    proxy = None

    @classmethod
    def start(cls, make_server):
        cls.root = tempfile.mkdtemp(prefix='orb-sync-')
        cls.addClassCleanup(shutil.rmtree, cls.root, True)
        cls.server = make_server(os.path.join(cls.root, 'server'))
        cls.addClassCleanup(cls.server.stop)

    def fresh(self):
        url = self.server.new_calendar()
        self.phone = Phone(self.server, url)
        self.addCleanup(self.phone.close)
        root = tempfile.mkdtemp(dir=self.root)
        self.diary = Diary(root, self.server, self.proxy.url_for(url) if self.proxy else url)
        self.diary.set_up()
        return self.diary, self.phone

    def sync(self, yes=False):
        """A sync that must succeed; what it said."""
        if self.proxy:
            self.proxy.reset()
        out = self.diary.sync(yes)
        self.assertEqual(out.returncode, 0, said(out))
        return said(out)

    def pending(self):
        """A diary and a calendar in step, then changed on both sides; what
        both must hold once the changes are synced."""
        diary, phone = self.fresh()
        diary.add('Kept', at(3, 8))
        diary.add('Moved here', at(4, 8))
        diary.add('Deleted here', at(5, 8))
        phone.add('renamed', 'Renamed there', utc(6, 12))
        phone.add('deleted', 'Deleted there', utc(7, 12))
        phone.add('series', 'Series', at(8, 9), tzid='Europe/Berlin',
                  rrule_text='FREQ=WEEKLY;COUNT=3')
        self.sync()
        series = [a for a in diary.appointments() if a[0] == 'Series']
        self.assertEqual(len(series), 3)
        diary.add('New here', at(9, 8))
        diary.change('Moved here', when=at(10, 14, 30))
        diary.remove('Deleted here')
        phone.add('new', 'New there', utc(11, 12))
        phone.change('renamed', summary='Renamed on the phone')
        phone.delete('deleted')
        return series + [item('Kept', at(3, 8)), item('Moved here', at(10, 14, 30)),
                         item('New here', at(9, 8)), item('New there', utc(11, 12)),
                         item('Renamed on the phone', utc(6, 12))]

    def assertSame(self, expected=None):
        """Both sides hold the same appointments (and these, when given)."""
        here, there = self.diary.appointments(), self.phone.occurrences(TODAY, LAST)
        self.assertEqual(here, there, 'the diary, then the server')
        if expected is not None:
            self.assertEqual(here, sorted(expected))

    def assertIdle(self):
        """A further sync finds nothing to do."""
        text = self.sync()
        for what in ('sent', 'received', 'deleted on the server'):
            self.assertEqual(counted(text, what), 0, text)


class Interleavings:
    """What the phone and ORB do between syncs, on either server."""

    def test_both_sides_add(self):
        diary, phone = self.fresh()
        diary.add('Zahnarzt M\u00fcller', at(5, 9, 30))
        diary.add('Gym', at(6, 18))
        phone.add('flight', 'Flight to Berlin', utc(7, 14))
        phone.add('call', 'Team call', at(8, 10), tzid='Europe/Berlin')
        phone.add('walk', 'Morning walk', at(9, 7, 15))  # floating: no zone
        phone.add('standup', 'Standup', utc(20, 15), rrule_text='FREQ=DAILY;COUNT=3')
        text = self.sync()
        self.assertEqual((counted(text, 'sent'), counted(text, 'received')), (2, 4), text)
        self.assertSame([item('Zahnarzt M\u00fcller', at(5, 9, 30)), item('Gym', at(6, 18)),
                         item('Flight to Berlin', utc(7, 14)),
                         item('Team call', at(8, 10).replace(
                             tzinfo=caldav_servers.zoneinfo.ZoneInfo('Europe/Berlin'))),
                         item('Morning walk', at(9, 7, 15))] +
                        [item('Standup', utc(20 + k, 15)) for k in range(3)])
        self.assertIdle()

    def test_changes_and_deletions_go_both_ways(self):
        expected = self.pending()
        self.sync()
        self.assertSame(expected)
        self.assertIdle()
        self.phone.delete('series')
        self.sync()
        self.assertSame([e for e in expected if e[0] != 'Series'])

    def test_both_change_one_event_keeps_both(self):
        for origin in ('ORB', 'phone'):
            for change in ('renamed', 'moved'):
                with self.subTest(made_by=origin, change=change):
                    self.both_change(origin, change)

    # Renamed and moved at once, it is still one appointment changed.
    def test_both_change_one_event_keeps_both_renamed_and_moved(self):
        for origin in ('ORB', 'phone'):
            with self.subTest(made_by=origin):
                self.both_change(origin, 'renamed and moved')

    def both_change(self, origin, change):
        diary, phone = self.fresh()
        if origin == 'ORB':
            diary.add('Lunch', at(4, 12))
        else:
            phone.add('lunch', 'Lunch', at(4, 12))
        self.sync()
        uid = phone.uids()[0]
        phone.change(uid, summary='Lunch (phone)')
        mine = changed('Lunch', at(4, 12), change, 'Lunch (ORB)', at(4, 13))
        diary.change('Lunch', new_name=mine[0], when=mine[1])
        text = self.sync()
        self.assertSame([item('Lunch (phone)', at(4, 12)), item(*mine)])
        self.assertEqual(len(phone.uids()), 2)
        self.assertIdle()
        self.assertEqual(counted(text, 'conflict'), 1, text)

    def test_one_side_deletes_what_the_other_changed(self):
        # The change is the later intent and is kept on both sides.
        for deleted_by in ('ORB', 'phone'):
            with self.subTest(deleted_by=deleted_by):
                diary, phone = self.fresh()
                phone.add('dinner', 'Dinner', utc(6, 18))
                self.sync()
                if deleted_by == 'ORB':
                    phone.change('dinner', summary='Dinner at eight', start=utc(6, 20))
                    diary.remove('Dinner')
                    kept = item('Dinner at eight', utc(6, 20))
                else:
                    diary.change('Dinner', new_name='Dinner moved', when=at(7, 19))
                    phone.delete('dinner')
                    kept = item('Dinner moved', at(7, 19))
                self.sync()
                self.assertSame([kept])
                self.assertIdle()

    def test_pack_old_deletes_nothing_on_the_server(self):
        diary, phone = self.fresh()
        diary.add('Last month', at(-30, 9))
        diary.add('Yesterday', at(-1, 9))
        diary.add('Next week', at(7, 9))
        phone.add('later', 'Later', utc(9, 9))
        self.sync()
        members = phone.members()
        self.assertEqual(len(members), 4)
        diary.pack_old()
        text = self.sync()
        self.assertEqual(counted(text, 'deleted on the server'), 0, text)
        self.assertEqual(phone.members(), members)
        self.assertEqual(len(diary.records()), 2)
        self.assertSame([item('Next week', at(7, 9)), item('Later', utc(9, 9))])
        self.assertIdle()

    def test_delete_all_deletes_on_the_server_only_with_yes(self):
        diary, phone = self.fresh()
        for k in range(3):
            diary.add('Mine %d' % k, at(3 + k))
        phone.add('theirs', 'Theirs', utc(9, 9))
        phone.add('weekly', 'Weekly', at(10, 9), tzid='Europe/Berlin',
                  rrule_text='FREQ=WEEKLY;COUNT=3')
        self.sync()
        members = phone.members()
        diary.delete_all()
        text = self.sync()
        self.assertEqual(phone.members(), members, text)
        self.assertRegex(text, r'held back.*--yes')
        for name in ('Mine 0', 'Theirs', 'Weekly'):  # what it would delete
            self.assertIn(name, text)
        self.assertEqual(self.diary.appointments(), [])
        self.sync(yes=True)
        self.assertSame([])
        # The single events are deleted; of a series only its occurrences
        # in the diary's year may be (it may go on beyond that).
        self.assertEqual([href for href in phone.members() if not href.endswith('/weekly.ics')],
                         [])
        self.assertIdle()

    def test_more_than_ten_deletions_wait_for_yes(self):
        for deletions, held in ((10, False), (11, True)):
            with self.subTest(deletions=deletions):
                diary, phone = self.fresh()
                for k in range(12):
                    diary.add('Class %02d' % k, at(3 + k, 17))
                self.sync()
                for k in range(deletions):
                    diary.remove('Class %02d' % k)
                left = [item('Class %02d' % k, at(3 + k, 17)) for k in range(deletions, 12)]
                text = self.sync()
                self.assertEqual(len(phone.members()), 12 if held else 12 - deletions, text)
                self.assertEqual(self.diary.appointments(), left)
                if held:
                    self.assertIn('--yes', text)
                    self.sync(yes=True)
                self.assertSame(left)
                self.assertIdle()

    def test_one_occurrence_of_a_phone_series_deleted_and_one_changed(self):
        for change in ('renamed', 'moved'):
            with self.subTest(change=change):
                self.series_edited(change)

    # One occurrence deleted and one renamed and moved in the same sync: the
    # sync cannot tell which of the two became the new appointment, so it
    # takes one deleted (an EXDATE) and one new event, not an override. Both
    # sides still hold the same appointments. (Synced after each change, as
    # the window does, the change is an override: the engine's tests.)
    @unittest.expectedFailure
    def test_one_occurrence_of_a_phone_series_deleted_and_one_renamed_and_moved(self):
        self.series_edited('renamed and moved')

    def series_edited(self, change):
        diary, phone = self.fresh()
        phone.add('yoga', 'Yoga', at(10, 19), tzid='Europe/Berlin',
                  rrule_text='FREQ=WEEKLY;COUNT=6')
        self.sync()
        series = self.diary.appointments()
        self.assertEqual(len(series), 6)
        _, before = phone.object_by_uid('yoga')
        fourth = datetime.datetime.strptime(' '.join(series[3][1:]), '%Y-%m-%d %H:%M')
        mine = changed('Yoga', fourth, change, 'Yoga (late)',
                       fourth + datetime.timedelta(hours=1))
        diary.remove('Yoga', nth=1)
        diary.change('Yoga', new_name=mine[0], when=mine[1], nth=2)  # the fourth
        self.sync()
        self.assertSame([series[0], series[2], series[4], series[5], item(*mine)])
        _, after = phone.object_by_uid('yoga')
        self.assertEqual(phone.uids(), ['yoga'], after.to_ical().decode())
        master = [e for e in after.walk('VEVENT') if 'RECURRENCE-ID' not in e]
        overrides = [e for e in after.walk('VEVENT') if 'RECURRENCE-ID' in e]
        self.assertEqual(len(master), 1)
        self.assertIn('EXDATE', master[0])
        self.assertEqual(len(overrides), 1)
        # The series itself is as the phone wrote it.
        old = next(e for e in before.walk('VEVENT'))
        for name in ('DTSTART', 'RRULE', 'SUMMARY'):
            self.assertEqual(master[0][name].to_ical(), old[name].to_ical(), name)
        self.assertIdle()

    def test_events_the_diary_cannot_read_are_skipped(self):
        diary, phone = self.fresh()
        good = caldav_servers.event_text('broken', 'Broken', at(30, 9))
        # Events ORB's reader refuses, as far as the server stores them: each
        # server refuses some of them itself.
        broken = {'hourly.ics': caldav_servers.event_text(  # valid, but more than ORB reads
                      'hourly', 'Every hour in March', at(30, 9),
                      rrule_text='FREQ=HOURLY;BYMONTH=3'),
                  'feb31.ics': re.sub(r'(DT(START|END)):\d{8}', r'\1:20270231', good),
                  'unended.ics': good.replace('END:VEVENT\r\n', ''),
                  'badrule.ics': good.replace('SUMMARY:', 'RRULE:FREQ=SOMETIMES\r\nSUMMARY:')}
        for name, text in broken.items():
            phone.http.put(phone.url + name, data=text.encode(),
                           headers={'Content-Type': 'text/calendar'})
        stored = len(phone.members())
        self.assertGreater(stored, 0)
        phone.add('fine', 'Fine', utc(5, 9))
        text = self.sync()
        self.assertEqual(counted(text, 'skipped'), stored, text)
        self.assertEqual(self.diary.appointments(), [item('Fine', utc(5, 9))])
        self.assertEqual(len(phone.members()), stored + 1)  # the unread are left alone
        diary.add('Mine', at(6, 9))
        text = self.sync()
        self.assertEqual(counted(text, 'sent'), 1, text)
        self.assertEqual(len(phone.members()), stored + 2)


# Each fault the proxy makes at one request of a sync.
FAULTS = [('drop', {}), ('drop_after', {}), ('status', {'status': 500}),
          ('status', {'status': 412}), ('status', {'status': 507}), ('stall', {'seconds': 2})]


class Faults(SyncCase):
    """Faults at each request of one sync, between ORB and Radicale; after
    each, a sync without faults brings both sides to the same appointments,
    none lost and none twice."""

    recorded = None  # the requests of the sync of `pending`, without faults

    @classmethod
    def setUpClass(cls):
        cls.start(Radicale)
        cls.proxy = Proxy(cls.server)
        cls.addClassCleanup(cls.proxy.close)

    def requests(self):
        """The requests of the sync of `pending`, recorded once without faults."""
        if Faults.recorded is None:
            expected = self.pending()
            self.sync()
            Faults.recorded = list(self.proxy.log)
            self.assertSame(expected)
            self.assertIdle()
        return Faults.recorded

    def assertConverges(self, expected):
        """A sync without faults finishes the work: no loss, no duplicate."""
        self.sync()
        self.assertSame(expected)
        self.assertIdle()

    def assertFailedWell(self, out):
        """Finished, or failed with a reason; never died."""
        text = said(out)
        self.assertGreaterEqual(out.returncode, 0, text)
        self.assertNotIn('Sanitizer', text)
        if out.returncode != 0:
            self.assertRegex(out.stderr.decode('utf-8', 'replace'), r'orb: \S', text)

    def test_a_fault_at_each_request(self):
        count = len(self.requests())
        # A connection dropped after others on it may be taken for a stale
        # kept-alive one and the request sent again: the drops also on
        # connections that serve one request each.
        cases = [(kind, options, True) for kind, options in FAULTS] + \
            [(kind, {}, False) for kind in ('drop', 'drop_after')]
        for kind, options, keep_alive in cases:
            for k in range(1, count + 1):
                with self.subTest(fault=kind, k=k, keep_alive=keep_alive, **options):
                    expected = self.pending()
                    self.proxy.reset()
                    self.proxy.keep_alive = keep_alive
                    self.proxy.fault(k, kind, **options)
                    try:
                        self.assertFailedWell(self.diary.sync())
                    finally:
                        self.proxy.keep_alive = True
                    self.assertConverges(expected)

    def test_killed_at_each_request(self):
        count = len(self.requests())
        for k in range(1, count + 1):
            with self.subTest(k=k):
                expected = self.pending()
                self.proxy.reset()
                self.proxy.fault(k, 'hold')
                process = self.diary.start_sync()
                try:
                    self.assertTrue(self.proxy.wait_held(60), 'request %d never came' % k)
                    self.assertPasswordUnseen()
                finally:
                    process.kill()
                    process.communicate()
                    self.proxy.release()  # the request reaches the server after all
                self.wait_for_requests(k)
                self.assertEqual(process.returncode, -signal.SIGKILL)
                self.assertConverges(expected)

    def wait_for_requests(self, count):
        deadline = time.monotonic() + 10
        while len(self.proxy.log) < count and time.monotonic() < deadline:
            time.sleep(0.02)

    def assertPasswordUnseen(self):
        """No process's arguments hold the password."""
        secret = self.diary.password.encode()
        for pid in filter(str.isdigit, os.listdir('/proc')):
            try:
                with open('/proc/%s/cmdline' % pid, 'rb') as f:
                    self.assertNotIn(secret, f.read(), 'in the arguments of process ' + pid)
            except OSError:
                pass  # gone meanwhile

    def test_the_phone_changes_an_event_while_orb_sends_it(self):
        diary, phone = self.fresh()
        diary.add('Haircut', at(5, 11))
        self.sync()
        uid = phone.uids()[0]
        diary.change('Haircut', new_name='Haircut (ORB)')
        # The event's ETag changes while ORB's PUT is on its way: a real 412.
        self.held_sync(lambda: phone.change(uid, summary='Haircut (phone)'))
        self.assertConverges([item('Haircut (phone)', at(5, 11)), item('Haircut (ORB)', at(5, 11))])

    def held_sync(self, during):
        """A sync of the diary stopped at its first PUT while `during` runs;
        what it said."""
        self.proxy.reset()
        self.proxy.fault(1, 'hold', method='PUT')
        process = self.diary.start_sync()
        try:
            self.assertTrue(self.proxy.wait_held(60), 'no PUT')
            during()
        finally:
            self.proxy.release()
            stdout, stderr = process.communicate(timeout=120)
        out = subprocess.CompletedProcess([], process.returncode, stdout, stderr)
        self.assertFailedWell(out)
        return out

    def test_the_diary_changed_during_a_sync_loses_nothing(self):
        expected = self.pending()
        self.held_sync(lambda: self.diary.add('Added meanwhile', at(12, 7)))
        self.assertIn(fields('Added meanwhile', at(12, 7)), self.diary.records())
        self.assertConverges(expected + [item('Added meanwhile', at(12, 7))])

    def test_a_second_sync_of_one_diary_waits_its_turn(self):
        expected = self.pending()
        second = []
        self.held_sync(lambda: second.append(self.diary.sync()))
        self.assertFailedWell(second[0])
        self.assertIn('already running', said(second[0]))
        self.assertConverges(expected)

    def test_an_answer_that_is_not_xml_fails_with_a_reason(self):
        first_multistatus = next(k for k, entry in enumerate(self.requests(), 1)
                                 if entry[2] == 207)
        expected = self.pending()
        before = self.diary.files()
        self.proxy.reset()
        self.proxy.fault(first_multistatus, 'garble', body=b'<html><body>Bad gateway</body')
        out = self.diary.sync()
        self.assertNotEqual(out.returncode, 0, said(out))
        self.assertFailedWell(out)
        self.assertEqual(self.diary.files(), before)
        self.assertConverges(expected)

    def test_a_wrong_password_fails_with_the_reason(self):
        diary, phone = self.fresh()
        diary.add('Private', at(3, 9))
        self.sync()
        with open(diary.password_file, 'w') as f:
            f.write('not-' + diary.password + '\n')
        diary.change('Private', new_name='Private, changed')
        before = diary.files()
        out = diary.sync()
        self.assertNotEqual(out.returncode, 0, said(out))
        self.assertRegex(said(out), r'(?i)401|password|authori[sz]|credential')
        self.assertEqual(diary.files(), before)
        self.assertEqual(phone.occurrences(TODAY, LAST), [item('Private', at(3, 9))])

    def test_the_password_is_stored_nowhere(self):
        self.pending()
        self.sync()
        secret = self.diary.password.encode()
        for path, data in self.diary.files().items():
            self.assertNotIn(secret, data, path)


class RadicaleSync(Interleavings, SyncCase):
    @classmethod
    def setUpClass(cls):
        cls.start(Radicale)


class XandikosSync(Interleavings, SyncCase):
    @classmethod
    def setUpClass(cls):
        cls.start(Xandikos)


if __name__ == '__main__':
    ORB = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
