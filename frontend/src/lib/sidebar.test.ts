import { describe, expect, test } from 'vitest';
import { tables } from './i18n';
import { sampleButton, syncRow } from './sidebar';
import type { SyncStatus } from './types';

const t = tables.en;
const status = (s: Partial<SyncStatus>): SyncStatus => ({ syncs: true, running: false, error: null, last: null, images: null, ...s });
const when = (ms: number) => `at ${ms}`;
const errorText = (code: string) => `text of ${code}`;

describe('sync row', () => {
  const cases: [SyncStatus | null, { text: string; tooltip: string; danger: boolean } | null][] = [
    [null, null],
    [status({ syncs: false }), null],
    [status({ images: [3, 10], running: true }), { text: 'Images 3 / 10', tooltip: '', danger: false }],
    [status({ running: true, error: 'sync.auth' }), { text: 'Syncing…', tooltip: '', danger: false }],
    [status({ error: 'sync.unreachable' }), { text: 'Offline', tooltip: t.sync.indicator.offlineHint, danger: false }],
    [status({ error: 'sync.auth' }), { text: 'Sync failed', tooltip: 'text of sync.auth', danger: true }],
    [status({ last: 42 }), { text: 'Synced', tooltip: 'Last sync: at 42', danger: false }],
    [status({}), { text: 'Synced', tooltip: '', danger: false }],
  ];
  test.each(cases)('%j', (s, expected) => {
    const row = syncRow(s, t, when, errorText);
    expect(row && { text: row.text, tooltip: row.tooltip, danger: row.danger }).toEqual(expected);
  });
});

describe('sample button', () => {
  const base = { setting: true, open: false, available: true, busy: false, matching: false, hashing: false, t };
  test.each([
    [{}, { shown: true, disabled: false, tooltip: t.sample.buttonHint }],
    [{ setting: false }, { shown: false, disabled: false, tooltip: t.sample.buttonHint }],
    [{ setting: false, open: true }, { shown: true, disabled: false, tooltip: t.sample.buttonHint }],
    // A build without a sample address offers none; an open sample still shows how to leave it.
    [{ available: false }, { shown: false, disabled: false, tooltip: t.sample.buttonHint }],
    [{ available: false, open: true }, { shown: true, disabled: false, tooltip: t.sample.buttonHint }],
    [{ busy: true }, { shown: true, disabled: true, tooltip: t.sample.buttonHint }],
    [{ matching: true, hashing: true }, { shown: true, disabled: true, tooltip: t.libraryLocation.blockedMatching }],
    [{ hashing: true }, { shown: true, disabled: true, tooltip: t.libraryLocation.blockedHash }],
    [{ hashing: true, open: true }, { shown: true, disabled: false, tooltip: t.sample.buttonHint }],
  ])('%j', (over, expected) => {
    expect(sampleButton({ ...base, ...over })).toEqual(expected);
  });
});
