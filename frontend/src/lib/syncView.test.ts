import { describe, expect, test } from 'vitest';
import { tables } from './i18n';
import {
  addressAccepted,
  deviceLines,
  driveHint,
  emptyS3,
  emptyWebDav,
  joinedLines,
  libraryThere,
  logLine,
  plainHttpWarning,
  s3Ready,
  sectionBody,
  stateLine,
  statusButtons,
  statusNotes,
  stopMessage,
  webDavReady,
  type SyncLogEntry,
} from './syncView';
import type { SyncStatus } from './types';

const t = tables.en;
const when = (ms: number) => `at ${ms}`;
const errorText = (code: string) => `text of ${code}`;
const status = (s: Partial<SyncStatus>): SyncStatus => ({ syncs: true, running: false, error: null, last: null, images: null, ...s });

describe('server addresses', () => {
  const cases: { url: string; warning: boolean; accepted: boolean }[] = [
    { url: 'http://192.168.1.20/dav', warning: false, accepted: true },
    { url: 'http://nas:5005/dav', warning: false, accepted: true },
    { url: 'http://box.local/dav', warning: false, accepted: true },
    { url: 'http://BOX.LAN', warning: false, accepted: true },
    { url: 'http://[fd00::1]/dav', warning: false, accepted: true },
    { url: 'http://[::1]:8080', warning: false, accepted: true },
    { url: 'http://172.31.0.1', warning: false, accepted: true },
    { url: 'http://172.32.0.1', warning: true, accepted: false },
    { url: 'http://[2001:db8::1]/', warning: true, accepted: false },
    { url: 'http://cloud.example.org/dav', warning: true, accepted: false },
    { url: 'https://cloud.example.org/dav', warning: false, accepted: true },
    { url: '  https://cloud.example.org  ', warning: false, accepted: true },
    { url: 'https://me:pw@cloud.example.org/', warning: false, accepted: false },
    { url: 'https://cloud.example.org/?a=1', warning: false, accepted: false },
    { url: 'https://cloud.example.org/#top', warning: false, accepted: false },
    { url: 'ftp://cloud.example.org/', warning: false, accepted: false },
    { url: 'cloud.example.org/dav', warning: false, accepted: false },
    { url: 'not an address', warning: false, accepted: false },
  ];
  test.each(cases)('$url', ({ url, warning, accepted }) => {
    expect(plainHttpWarning(url)).toBe(warning);
    expect(addressAccepted(url)).toBe(accepted);
  });
});

describe('required fields', () => {
  test('WebDAV needs address, user and password, none only spaces', () => {
    const full = { url: 'https://a.example/', user: 'me', password: 'pw' };
    expect(webDavReady(emptyWebDav())).toBe(false);
    expect(webDavReady(full)).toBe(true);
    for (const key of ['url', 'user', 'password'] as const) expect(webDavReady({ ...full, [key]: '   ' })).toBe(false);
  });
  test('S3 needs address, bucket and both keys; prefix and region may stay empty', () => {
    const full = { ...emptyS3(), endpoint: 'https://s3.example', bucket: 'b', accessKey: 'k', secretKey: 's', prefix: '', region: '' };
    expect(emptyS3()).toMatchObject({ prefix: 'Reelhaven', pathStyle: true });
    expect(s3Ready(full)).toBe(true);
    for (const key of ['endpoint', 'bucket', 'accessKey', 'secretKey'] as const) expect(s3Ready({ ...full, [key]: ' ' })).toBe(false);
  });
});

describe('section body', () => {
  const none = { waitingForGoogle: false, inspected: null, serverForm: null };
  const cases: [SyncStatus | null, Partial<typeof none> | object, string][] = [
    [status({ sample: true, syncs: true }), { waitingForGoogle: true }, 'sample'],
    [status({ syncs: true }), { waitingForGoogle: true, inspected: {} }, 'status'],
    [status({ syncs: false }), { waitingForGoogle: true, inspected: {} }, 'waiting'],
    [status({ syncs: false }), { inspected: {}, serverForm: 'webdav' }, 'inspected'],
    [null, { serverForm: 's3' }, 'server'],
    [null, {}, 'chooser'],
  ];
  test.each(cases)('%j %j -> %s', (s, state, body) => {
    expect(sectionBody(s, { ...none, ...state })).toBe(body);
  });
});

describe('state line', () => {
  const cases: [Partial<SyncStatus>, string, boolean][] = [
    [{ images: [3, 10], running: true, error: 'sync.auth' }, 'Images: 3 of 10', false],
    [{ running: true, error: 'sync.unreachable' }, 'Syncing…', false],
    [{ error: 'sync.unreachable' }, t.syncView.stateOffline, false],
    [{ error: 'sync.auth', last: 5 }, 'text of sync.auth', true],
    [{ last: 5 }, 'Up to date (last sync: at 5)', false],
    [{}, 'Not synced yet', false],
  ];
  test.each(cases)('%j', (s, text, danger) => {
    expect(stateLine(status(s), t, when, errorText)).toEqual({ text, danger });
  });
});

describe('status buttons', () => {
  const drive = { kind: 'gdrive', account: 'a@example.org' };
  const dav = { kind: 'webdav', url: 'https://a.example', user: 'u' };
  const cases: [Partial<SyncStatus>, { joinAgain: boolean; reconnect: boolean; syncNowPrimary: boolean }][] = [
    [{ error: 'sync.copied' }, { joinAgain: true, reconnect: false, syncNowPrimary: false }],
    [{ error: 'sync.too_old' }, { joinAgain: true, reconnect: false, syncNowPrimary: false }],
    [{ error: 'sync.forgotten', running: true }, { joinAgain: false, reconnect: false, syncNowPrimary: true }],
    [{ error: 'sync.auth' }, { joinAgain: false, reconnect: false, syncNowPrimary: true }],
    [{ error: 'sync.auth', place: drive }, { joinAgain: false, reconnect: true, syncNowPrimary: false }],
    [{ error: 'sync.reconnect', place: drive }, { joinAgain: false, reconnect: true, syncNowPrimary: false }],
    [{ error: 'sync.reconnect', place: drive, running: true }, { joinAgain: false, reconnect: false, syncNowPrimary: true }],
    [{ error: 'sync.full', place: drive }, { joinAgain: false, reconnect: false, syncNowPrimary: true }],
    [{ error: 'sync.reconnect', place: dav }, { joinAgain: false, reconnect: false, syncNowPrimary: true }],
  ];
  test.each(cases)('%j', (s, expected) => {
    expect(statusButtons(status(s))).toMatchObject(expected);
  });
  test('the secret to change follows the kind of place, and so does the stop message', () => {
    const kinds = [
      [{ kind: 'folder', path: '/x' }, null, t.syncView.stopMessage],
      [dav, 'password', `${t.syncView.stopMessage} ${t.syncView.stopServer}`],
      [{ kind: 's3' }, 'secretKey', `${t.syncView.stopMessage} ${t.syncView.stopServer}`],
      [drive, null, `${t.syncView.stopMessage} ${t.syncView.stopGoogle}`],
      [null, null, t.syncView.stopMessage],
    ] as const;
    for (const [place, secret, stop] of kinds) {
      expect(statusButtons(status({ place })).changeSecret).toBe(secret);
      expect(stopMessage(((place as { kind?: string } | null)?.kind ?? 'folder') as 'folder', t)).toBe(stop);
    }
  });
});

describe('notes', () => {
  test.each([
    [null, []],
    [{ newer: [], arriving: 0, imagesMissing: 0 }, []],
    [{ newer: ['Den', 'Attic'] }, ['Den, Attic uses a newer version of the app: update it here to receive the changes made there.']],
    [{ arriving: 2, imagesMissing: 1 }, [t.syncView.noteArriving, '1 image is not in the folder yet: it comes once its computer syncs.']],
    [{ imagesMissing: 1200 }, ['1,200 images are not in the folder yet: they come once their computer syncs.']],
    [
      { arriving: 1, skipped: ['Den: devices/0123456789ab/seg-0000000002.json.gz: gzip: truncated'] },
      [
        t.syncView.noteArriving,
        'A file of another computer could not be read and was passed over: Den: devices/0123456789ab/seg-0000000002.json.gz: gzip: truncated',
      ],
    ],
  ])('%j', (report, notes) => {
    expect(statusNotes(status({ report }), t)).toEqual(notes);
  });
});

describe('sync log lines', () => {
  const entry = (e: Partial<SyncLogEntry>): SyncLogEntry => ({
    id: 1,
    at: 0,
    event: 'conflict',
    kind: 'work',
    title: 'Alien',
    field: null,
    kept: null,
    lost: null,
    restorable: false,
    restored: false,
    ...e,
  });
  const cases: [Partial<SyncLogEntry>, string, string, string | null][] = [
    [{ field: 'work.liked', kept: '1', lost: '0' }, 'Movie · Alien', 'Favorite: “yes” kept, “no” lost (changed on two computers, the latest kept).', null],
    [{ field: 'artwork.is_primary', kept: 'true', lost: '1', kind: 'artwork', title: null }, 'Image', 'Main image: “no” kept, “yes” lost (changed on two computers, the latest kept).', null],
    [{ field: 'work.outside_collection', kept: null, lost: '1' }, 'Movie · Alien', 'work.outside_collection: “nothing” kept, “yes” lost (changed on two computers, the latest kept).', null],
    [{ field: 'work.year', kept: '1979', lost: '1', restorable: true }, 'Movie · Alien', 'Year: “1979” kept, “1” lost (changed on two computers, the latest kept).', 'setBack'],
    [{ field: 'work.wonder', kept: 'a', lost: null, restorable: true, restored: true }, 'Movie · Alien', 'work.wonder: “a” kept, “nothing” lost (changed on two computers, the latest kept).', 'restored'],
    [{ kind: 'shelf', field: null, kept: 'a', lost: 'b' }, 'shelf · Alien', ': “a” kept, “b” lost (changed on two computers, the latest kept).', null],
    [{ event: 'removed', kind: 'edition' }, 'Edition · Alien', t.syncView.logRemoved, null],
    [{ event: 'merged', kind: 'tag', title: '' }, 'Tag', t.syncView.logMerged, null],
    [{ event: 'revived', kind: 'toString' }, 'toString · Alien', t.syncView.logRevived, null],
  ];
  test.each(cases)('%j', (e, heading, description, action) => {
    expect(logLine(entry(e), t)).toEqual({ id: 1, heading, description, action });
  });
});

describe('devices and places', () => {
  const peers = [
    { id: 'a', name: 'Den', os: 'linux', app: '0.9.0', updated: 7 },
    { id: 'b', name: 'Attic', os: 'linux', app: '0.8.2', updated: 9 },
  ];
  test('this computer is marked, every line says when and which version', () => {
    expect(deviceLines(peers, 'b', t, when)).toEqual([
      { id: 'a', name: 'Den', self: false, detail: 'last sync at 7 · version 0.9.0' },
      { id: 'b', name: 'Attic', self: true, detail: 'last sync at 9 · version 0.8.2' },
    ]);
    expect(deviceLines(peers, null, t, when).some((d) => d.self)).toBe(false);
  });
  test.each([
    [null, 'Folder Apps/Reelhaven of this Drive.'],
    [{ used: 5, total: null }, 'Folder Apps/Reelhaven of this Drive.'],
    [{ used: 3_000, total: 15_000 }, 'Folder Apps/Reelhaven of this Drive. 12000 B free of 15000 B.'],
    [{ used: 20, total: 15 }, 'Folder Apps/Reelhaven of this Drive. 0 B free of 15 B.'],
  ])('Drive hint %j', (space, hint) => {
    expect(driveHint(space, t, (b) => `${b} B`)).toBe(hint);
  });
  test('a library there names its computers when it has any', () => {
    const info = { place: { kind: 'folder' as const, path: '/x' }, label: '/x', library: true, peers };
    expect(libraryThere(info, t)).toBe('A library syncs there already, from: Den, Attic.');
    expect(libraryThere({ ...info, peers: [] }, t)).toBe('A library syncs there already.');
  });
});

describe('the lines that confirm a join', () => {
  const result = (r: { backup?: string | null; carried?: number; notCarried?: number }) => ({
    status: status({}),
    backup: r.backup ?? null,
    carried: r.carried ?? 0,
    notCarried: r.notCarried ?? 0,
  });
  test.each([
    [result({}), ['Library joined.']],
    [result({ backup: 'b.zip' }), ['Library joined. The one you had is backed up in b.zip.']],
    [
      result({ carried: 1 }),
      ['Library joined.', 'One change made here that had not synced yet was kept: it goes to your other computers.'],
    ],
    [
      result({ backup: 'b.zip', carried: 3, notCarried: 2 }),
      [
        'Library joined. The one you had is backed up in b.zip.',
        '3 changes made here that had not synced yet were kept: they go to your other computers.',
        '2 items changed here could not be kept: their values are in the sync log below, where you can restore them.',
      ],
    ],
  ])('%#', (r, lines) => {
    expect(joinedLines(r, t)).toEqual(lines);
  });
});
