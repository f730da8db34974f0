import { describe, expect, test } from 'vitest';
import { formatBytes } from '../../lib/i18n/format';
import { archiveSize, createdTime, utcDay } from './backup';

describe('backup section', () => {
  test.each([
    ['2026-03-14T23:30:00-05:00', '2026-03-15'],
    ['2026-03-14T00:30:00+02:00', '2026-03-13'],
    ['2026-12-31T12:00:00Z', '2026-12-31'],
  ])('the proposed name of %s carries %s', (at, day) => {
    expect(utcDay(new Date(at))).toBe(day);
  });

  test.each([
    [[{ size: 950 }], '950 B'],
    [[{ size: 1_000_000 }, { size: 234_567 }], '1.2 MB'],
    [[{ size: 600 }, {}, { size: Number.NaN }], '600 B'],
    [[], '0 B'],
  ])('files %j weigh %s', (files, shown) => {
    expect(formatBytes(archiveSize({ files }), 'en')).toBe(shown);
  });

  test.each([
    [1_700_000_000_000, 1_700_000_000_000],
    ['2026-01-02T03:04:05Z', Date.parse('2026-01-02T03:04:05Z')],
    ['soon', null],
    [null, null],
  ] as const)('created at %j', (value, ms) => {
    expect(createdTime(value)).toBe(ms);
  });
});
