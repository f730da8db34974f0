import { describe, expect, test } from 'vitest';
import {
  chosenBytes,
  choosesSomething,
  cleanupBlocked,
  cleanupChoice,
  copyKind,
  deletedParts,
  offered,
  reportLines,
  worthLightening,
  type CleanupPreview,
  type CleanupReport,
} from './cleanup';
import { tables } from './i18n';
import { formatBytes } from './i18n/format';

const en = tables.en;
const size = (b: number) => formatBytes(b, 'en') ?? '';
const zeroDeleted = { works: 0, editions: 0, images: 0, labels: 0, people: 0 };

function preview(change: Partial<CleanupPreview> = {}): CleanupPreview {
  return {
    deleted: zeroDeleted,
    databaseBytes: 0,
    files: { originals: 0, originalBytes: 0, thumbnails: 0, thumbnailBytes: 0 },
    copies: [],
    thumbnails: { files: 0, bytes: 0 },
    heavy: { images: 0, bytes: 0, lighterBytes: 0 },
    ...change,
  };
}

const full = preview({
  deleted: { works: 2, editions: 0, images: 1, labels: 0, people: 3 },
  databaseBytes: 4096,
  files: { originals: 2, originalBytes: 50_000, thumbnails: 2, thumbnailBytes: 4_000 },
  thumbnails: { files: 10, bytes: 20_000 },
  copies: [
    { name: 'Reelhaven before-join 2026-01-02', kind: 'join', madeAt: 1, bytes: 1_000_000 },
    { name: 'catalog.db.before-v3', kind: 'migration', madeAt: null, bytes: 300 },
  ],
});

describe('the choice sent', () => {
  interface Case {
    name: string;
    preview: CleanupPreview;
    ticks: { deleted?: boolean; files?: boolean; thumbnails?: boolean; copies?: string[] };
    sent: { deleted: boolean; files: boolean; thumbnails: boolean; copies: string[] };
    bytes: number;
  }
  const cases: Case[] = [
    { name: 'nothing ticked', preview: full, ticks: {}, sent: { deleted: false, files: false, thumbnails: false, copies: [] }, bytes: 0 },
    {
      name: 'a box the preview offers nothing for stays off',
      preview: preview({ databaseBytes: 0 }),
      ticks: { deleted: true, files: true, thumbnails: true },
      sent: { deleted: false, files: false, thumbnails: false, copies: [] },
      bytes: 0,
    },
    {
      name: 'free database space alone offers the compaction',
      preview: preview({ databaseBytes: 8192 }),
      ticks: { deleted: true },
      sent: { deleted: true, files: false, thumbnails: false, copies: [] },
      bytes: 8192,
    },
    {
      name: 'thumbnails of unused images counted once with both boxes',
      preview: full,
      ticks: { files: true, thumbnails: true },
      sent: { deleted: false, files: true, thumbnails: true, copies: [] },
      bytes: 50_000 + 4_000 + 20_000 - 4_000,
    },
    {
      name: 'only copies the preview listed are sent, in its order',
      preview: full,
      ticks: { copies: ['catalog.db.before-v3', 'gone', 'Reelhaven before-join 2026-01-02'] },
      sent: { deleted: false, files: false, thumbnails: false, copies: ['Reelhaven before-join 2026-01-02', 'catalog.db.before-v3'] },
      bytes: 1_000_300,
    },
  ];
  test.each(cases)('$name', (c) => {
    const choice = cleanupChoice(c.preview, {
      deleted: c.ticks.deleted ?? false,
      files: c.ticks.files ?? false,
      thumbnails: c.ticks.thumbnails ?? false,
      copies: new Set(c.ticks.copies ?? []),
    });
    expect(choice).toEqual(c.sent);
    expect(choosesSomething(choice)).toBe(c.bytes > 0);
    expect(chosenBytes(c.preview, choice)).toBe(c.bytes);
  });

  test('an empty library offers nothing', () => {
    expect(offered(preview())).toEqual({ deleted: false, files: false, thumbnails: false });
    expect(offered(full)).toEqual({ deleted: true, files: true, thumbnails: true });
  });
});

describe('texts', () => {
  test('deleted records list only the kinds that have some', () => {
    expect(deletedParts(full.deleted, en)).toEqual(['2 movies', '1 image', '3 people no movie credits']);
    expect(deletedParts(zeroDeleted, en)).toEqual([]);
  });

  test.each([
    ['join', 'Before joining a synced library'],
    ['lighten', 'Before images were made lighter'],
    ['migration', 'Database before an update'],
    ['later-kind', 'later-kind'],
    ['toString', 'toString'],
  ])('a copy of kind %s reads %s', (kind, text) => {
    expect(copyKind(kind, en)).toBe(text);
  });

  const report = (change: Partial<CleanupReport>): CleanupReport => ({
    deleted: zeroDeleted,
    files: { originals: 0, originalBytes: 0, thumbnails: 0, thumbnailBytes: 0 },
    thumbnails: { files: 0, bytes: 0 },
    copies: 0,
    freedBytes: 0,
    failures: 0,
    ...change,
  });
  test.each([
    [report({}), ['Nothing was removed.']],
    [
      report({ deleted: { ...zeroDeleted, works: 1 }, copies: 1, freedBytes: 1_234_567 }),
      ['Purged: 1 movie.', '1 copy set aside removed.', '1.2 MB given back.'],
    ],
    [
      report({ files: { originals: 3, originalBytes: 9, thumbnails: 2, thumbnailBytes: 1 }, thumbnails: { files: 5, bytes: 7 }, freedBytes: 950, failures: 2 }),
      ['3 unused image files removed.', '7 thumbnails removed.', '950 B given back.', '2 items could not be removed (see the log).'],
    ],
  ])('report %#', (r, lines) => {
    expect(reportLines(r, size, en)).toEqual(lines);
  });

  test('the section waits with its own words, matching first', () => {
    expect(cleanupBlocked(true, true, en)).toBe('A matching with a source is under way: wait for it to end.');
    expect(cleanupBlocked(false, true, en)).toBe('File fingerprints are being computed: wait for them to end.');
    expect(cleanupBlocked(false, false, en)).toBeNull();
  });
});

describe('heavy images', () => {
  test.each([
    [1_000_000, 960_000, false],
    [1_000_000, 950_000, false],
    [1_000_000, 949_999, true],
    [1_000_000, 940_000, true],
    [0, 0, false],
    [Number.NaN, 0, false],
  ])('%d bytes becoming %d worth it: %s', (bytes, lighterBytes, worth) => {
    expect(worthLightening({ images: 3, bytes, lighterBytes })).toBe(worth);
  });

  test('the line in three languages', () => {
    const line = (lang: 'en' | 'fr' | 'de') =>
      tables[lang].cleanup.heavyCount(12, formatBytes(2_500_000, lang) ?? '', formatBytes(800_000, lang) ?? '');
    expect(line('en')).toBe('12 images, 2.5 MB: about 800 kB once lighter');
    expect(line('fr')).toMatch(/^12 images, 2,5\sMB : environ 800\skB une fois allégées$/);
    expect(tables.en.cleanup.heavyCount(1, 'a', 'b')).toBe('1 image, a: about b once lighter');
    expect(tables.fr.cleanup.heavyCount(1, 'a', 'b')).toBe('1 image, a : environ b une fois allégée');
  });
});
