import { describe, expect, test } from 'vitest';
import { get } from 'svelte/store';
import { runStart, startPage, startState, type LifeEvent, type StartDeps } from './start';
import type { LibraryConfig, LibraryStatus } from './types';

const allEvents: LifeEvent[] = [
  'hash-progress',
  'hash-finished',
  'extension-progress',
  'extension-finished',
  'sync-status',
  'sync-changed',
  'sync-images',
];

type Step =
  | 'loadSettings'
  | 'libraryStatus'
  | 'welcomeCheck'
  | 'loadReference'
  | 'loadLibraryConfig'
  | 'loadSample'
  | 'loadImportConfig'
  | 'loadExtensions'
  | 'loadMediainfo'
  | 'loadHashJobs'
  | 'loadSync';

function fakeCore(failing: Step[] = [], unavailable: string | null = null) {
  const log: string[] = [];
  const subscribed: LifeEvent[] = [];
  const warnings: string[] = [];
  const errors: string[] = [];
  const step =
    <T>(name: Step, value: T) =>
    async () => {
      log.push(name);
      await Promise.resolve();
      if (failing.includes(name)) throw { code: 'io', message: `${name} failed`, issues: [] };
      return value;
    };
  const status: LibraryStatus = {
    current: { path: '/lib', isDefault: true },
    unavailable,
    known: [],
    defaultPath: '/lib',
    sample: null,
    copiesBeside: null,
  };
  const deps: StartDeps = {
    loadSettings: step('loadSettings', {}),
    libraryStatus: step('libraryStatus', status),
    welcomeCheck: step('welcomeCheck', undefined),
    checksDone: () => log.push('checksDone'),
    loadReference: step('loadReference', undefined),
    loadLibraryConfig: step('loadLibraryConfig', {} as LibraryConfig),
    askListing: () => {
      log.push('askListing');
    },
    firstCards: async () => {
      log.push('firstCards');
    },
    loadSample: step('loadSample', undefined),
    loadImportConfig: step('loadImportConfig', undefined),
    loadExtensions: step('loadExtensions', undefined),
    loadMediainfo: step('loadMediainfo', undefined),
    loadHashJobs: step('loadHashJobs', undefined),
    loadSync: step('loadSync', undefined),
    subscribe: async (event) => {
      subscribed.push(event);
      return () => {};
    },
    handlers: Object.fromEntries(allEvents.map((e) => [e, () => {}])) as unknown as StartDeps['handlers'],
    warn: (m) => warnings.push(m),
    error: (m) => errors.push(m),
  };
  return { deps, log, subscribed, warnings, errors };
}

describe('start sequence', () => {
  test('in order, the first pair overlapping, and every life-long event subscribed', async () => {
    const core = fakeCore();
    const outcome = await runStart(core.deps);
    expect(core.log).toEqual([
      'loadSettings',
      'libraryStatus',
      'welcomeCheck',
      'checksDone',
      'loadLibraryConfig',
      'askListing',
      'firstCards',
      'loadReference',
      'loadSample',
      'loadImportConfig',
      'loadExtensions',
      'loadMediainfo',
      'loadHashJobs',
      'loadSync',
    ]);
    expect(core.subscribed).toEqual(allEvents);
    expect(outcome).toEqual({ unavailableStatus: null, failures: [] });
  });

  // Each failing step is shown where it happened; none of them ends the sequence before the events.
  const cases: { failing: Step[]; failures: string[]; warnings: string[]; skipped: Step[] }[] = [
    { failing: ['loadReference'], failures: ['referenceData'], warnings: [], skipped: [] },
    { failing: ['loadLibraryConfig'], failures: ['libraryConfig'], warnings: [], skipped: [] },
    { failing: ['loadSettings'], failures: ['settings'], warnings: [], skipped: ['welcomeCheck'] },
    { failing: ['libraryStatus'], failures: ['libraryStatus'], warnings: [], skipped: [] },
    {
      failing: ['loadReference', 'loadLibraryConfig', 'loadSettings'],
      failures: ['settings', 'libraryConfig', 'referenceData'],
      warnings: [],
      skipped: ['welcomeCheck'],
    },
    { failing: ['welcomeCheck'], failures: [], warnings: ['welcome unavailable'], skipped: [] },
    { failing: ['loadHashJobs'], failures: [], warnings: ['fingerprint jobs unavailable'], skipped: [] },
    { failing: ['loadSync'], failures: [], warnings: ['sync status unavailable'], skipped: [] },
    {
      failing: ['loadSample', 'loadImportConfig', 'loadExtensions', 'loadMediainfo'],
      failures: [],
      warnings: ['sample library status unavailable', 'import settings unavailable', 'extensions unavailable', 'MediaInfo status unavailable'],
      skipped: [],
    },
  ];
  test.each(cases)('failing $failing', async ({ failing, failures, warnings, skipped }) => {
    const core = fakeCore(failing);
    const outcome = await runStart(core.deps);
    expect(outcome.failures.map((f) => f.step)).toEqual(failures);
    expect(outcome.failures.every((f) => (f.failure as { code: string }).code === 'io')).toBe(true);
    expect(core.warnings).toEqual(warnings);
    expect(core.subscribed).toEqual(allEvents);
    expect(core.log).toContain('checksDone');
    for (const s of skipped) expect(core.log).not.toContain(s);
    expect(core.log).toContain('loadSync');
    if (failures.length > 0) expect(core.errors).toContain('could not load settings');
  });

  // The first listing waits for the configuration only; without one it is left to the view.
  test('the listing is asked once the configuration answers, and its failure only warns', async () => {
    const failed = fakeCore(['loadLibraryConfig']);
    await runStart(failed.deps);
    expect(failed.log).not.toContain('askListing');

    const throwing = fakeCore();
    throwing.deps.askListing = () => {
      throw new Error('no listing');
    };
    const outcome = await runStart(throwing.deps);
    expect(outcome.failures).toEqual([]);
    expect(throwing.warnings).toEqual(['library listing not asked early']);
    expect(throwing.log).toContain('loadSync');
  });

  // The page shows once the configuration has answered (the first listing asked), before the
  // reference data, which waits for the first cards; without a configuration nothing waits.
  test('the page shows before the reference data, with the failures so far', async () => {
    const core = fakeCore(['loadSettings']);
    const shown: { at: number; failures: string[] }[] = [];
    await runStart(core.deps, (failures) => shown.push({ at: core.log.length, failures: failures.map((f) => f.step) }));
    expect(shown).toEqual([{ at: core.log.indexOf('askListing') + 1, failures: ['settings'] }]);
    expect(core.log.indexOf('firstCards')).toBeLessThan(core.log.indexOf('loadReference'));

    const noConfig = fakeCore(['loadLibraryConfig']);
    let shownOnce = 0;
    await runStart(noConfig.deps, () => shownOnce++);
    expect(shownOnce).toBe(1);
    expect(noConfig.log).not.toContain('firstCards');
    expect(noConfig.log).toContain('loadReference');
  });

  test('an unavailable library ends the sequence after the status, checks released', async () => {
    const core = fakeCore([], 'library.missing');
    const outcome = await runStart(core.deps);
    expect(outcome.unavailableStatus?.unavailable).toBe('library.missing');
    expect(core.log).toEqual(['loadSettings', 'libraryStatus', 'checksDone']);
    expect(core.subscribed).toEqual([]);
  });

  test('loaded is set, and every failure recorded, whatever happened', async () => {
    const core = fakeCore(['loadSettings', 'loadReference']);
    core.deps.subscribe = async () => {
      throw new Error('no events');
    };
    await startPage(core.deps);
    const s = get(startState);
    expect(s.loaded).toBe(true);
    expect(s.failures.map((f) => f.step)).toEqual(['settings', 'referenceData']);
    expect(core.warnings).toEqual(['fingerprint jobs unavailable', 'extension events unavailable', 'sync status unavailable']);
  });
});
