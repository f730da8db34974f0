import { describe, expect, test } from 'vitest';
import { defaultSettings } from './settings';
import { createWelcomeStore, takeStoredStep, type StepStorage, type WelcomeDeps } from './welcome';
import type { ExtensionInfo, ImportConfig } from '../types';

function memoryStorage(value: string | null, failing = false): StepStorage & { value: string | null } {
  const s = {
    value,
    getItem: () => {
      if (failing) throw new Error('denied');
      return s.value;
    },
    setItem: (_: string, v: string) => {
      if (failing) throw new Error('denied');
      s.value = v;
    },
    removeItem: () => {
      if (failing) throw new Error('denied');
      s.value = null;
    },
  };
  return s;
}

describe('the stored step', () => {
  test.each([
    ['0', 0],
    ['5', 5],
    ['3', 3],
    ['6', null],
    ['7', null],
    ['-1', null],
    ['2.5', null],
    ['x', null],
    ['', null],
    [' ', null],
    [null, null],
  ] as const)('%j gives %j and is removed', (value, expected) => {
    const storage = memoryStorage(value);
    expect(takeStoredStep(storage)).toBe(expected);
    expect(storage.value).toBeNull();
  });

  test('a storage that refuses counts as none', () => {
    expect(takeStoredStep(memoryStorage('3', true))).toBeNull();
    expect(takeStoredStep(undefined)).toBeNull();
  });
});

const record = (code: string) => ({ code, message: code, issues: [] });

// A core in memory: each call is logged, and the named ones fail.
function fakeWelcome(options: { failing?: string[]; country?: string | null; config?: Partial<ImportConfig>; stored?: string | null } = {}) {
  const calls: [string, unknown][] = [];
  let config: ImportConfig = { language: null, titleLanguages: [], castLimit: 10, profiles: [], links: [], completeLinks: true, ...options.config };
  const settings = defaultSettings();
  const extensions: ExtensionInfo[] = [
    { id: 'wikidata', name: 'Wikidata', enabled: true },
    { id: 'tmdb', name: 'TMDB', enabled: false },
  ];
  const storage = memoryStorage(options.stored ?? null);
  let reloads = 0;
  const call =
    <T>(name: string, answer: (arg: unknown) => T) =>
    async (arg?: unknown, ...rest: unknown[]) => {
      calls.push([name, rest.length > 0 ? [arg, ...rest] : arg]);
      await Promise.resolve();
      if (options.failing?.includes(name)) throw record('io');
      return answer(arg);
    };
  const deps: WelcomeDeps = {
    welcomeNeeded: call('welcome_needed', () => true),
    finishWelcome: call('finish_welcome', () => null),
    libraryStatus: call('library_status', () => ({
      current: { path: '/lib', isDefault: true },
      unavailable: null,
      known: [],
      defaultPath: '/lib',
      sample: null,
      copiesBeside: null,
    })),
    systemCountry: call('system_country', () => options.country ?? null),
    openLibrary: call('open_library', () => null),
    createLibrary: call('create_library', () => null),
    setExtensionEnabled: call('set_extension_enabled', () => extensions),
    openWebLink: call('open_web_link', () => null),
    settings: () => settings,
    setUiLanguage: call('set_ui_language', () => null),
    setTheme: call('set_theme', () => null),
    setCheckUpdates: call('set_check_updates', () => null),
    loadImportConfig: call('get_library_config', () => undefined),
    importConfig: () => config,
    setImportConfig: call('set_import_config', (c) => {
      config = c as ImportConfig;
    }),
    extensions: () => extensions,
    chooseFolder: async () => '/home/me/Films',
    browserLanguages: () => ['fr-CA', 'en'],
    storage: () => storage,
    reload: () => void reloads++,
    openSample: call('open_sample', () => undefined),
    openImportSettings: call('go_import', () => undefined),
  };
  const store = createWelcomeStore(deps);
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { store, calls, storage, settle, config: () => config, reloads: () => reloads, names: () => calls.map(([n]) => n) };
}

describe('welcome sequence', () => {
  test('load on a first run: the browser language first, then the welcome opens at step 0 and loads in order', async () => {
    const w = fakeWelcome();
    await w.store.load();
    await w.settle();
    expect(w.store.current()).toMatchObject({ open: true, step: 0 });
    expect(w.names()).toEqual(['welcome_needed', 'set_ui_language', 'library_status', 'system_country', 'get_library_config']);
    expect(w.calls[1]?.[1]).toBe('fr');
  });

  test('a stored step resumes there without asking, and a failing status stops the loading with its error', async () => {
    const w = fakeWelcome({ stored: '2', failing: ['library_status'] });
    await w.store.load();
    await w.settle();
    expect(w.store.current()).toMatchObject({ open: true, step: 2, status: null });
    expect(w.store.current().failure?.reason).toEqual(record('io'));
    expect(w.names()).toEqual(['library_status']);
  });

  test('links: chosen and offered sites on entering; ticking adds at the end; saving keeps offered order', async () => {
    const w = fakeWelcome({ country: 'FR', stored: '2' });
    await w.store.load();
    await w.settle();
    await w.store.skip();
    const defaults = ['tmdb', 'imdb', 'tvdb', 'wikidata', 'letterboxd', 'rottentomatoes', 'metacritic'];
    expect(w.store.current().chosenSites).toEqual([...defaults, 'allocine', 'unifrance', 'senscritique']);
    expect(w.store.current().offeredSites).toEqual([...defaults, 'allocine', 'unifrance', 'senscritique']);
    w.store.toggleSite('imdb', false);
    w.store.toggleSite('imdb', true);
    w.store.toggleExtension('tmdb', true);
    w.store.toggleExtension('wikidata', true); // unchanged from its state: nothing to send
    await w.store.next();
    expect(w.store.current().step).toBe(4);
    expect(w.config().links).toEqual([...defaults, 'allocine', 'unifrance', 'senscritique'].map((site) => ({ site, complete: true })));
    expect(w.calls.filter(([n]) => n === 'set_extension_enabled').map(([, a]) => a)).toEqual([['tmdb', true]]);
  });

  test('stored links: the complete known ones in stored order, offered after the defaults', async () => {
    const links = [
      { site: 'kinopoisk', complete: true },
      { site: 'imdb', complete: true },
      { site: 'nope', complete: true },
      { site: 'tmdb', complete: false },
    ];
    const w = fakeWelcome({ stored: '2', config: { links } });
    await w.store.load();
    await w.settle();
    await w.store.skip();
    expect(w.store.current().chosenSites).toEqual(['kinopoisk', 'imdb']);
    expect(w.store.current().offeredSites.slice(-1)).toEqual(['kinopoisk']);
    expect(w.store.current().linkCountry).toBeNull();
  });

  test('a failed save on Next keeps the step and shows the error; Skip goes on without saving', async () => {
    const w = fakeWelcome({ stored: '2', failing: ['set_import_config'] });
    await w.store.load();
    await w.settle();
    w.store.chooseDataLanguage('de-DE');
    await w.store.next();
    expect(w.store.current()).toMatchObject({ step: 2, busy: false });
    expect(w.store.current().failure).not.toBeNull();
    await w.store.skip();
    expect(w.store.current()).toMatchObject({ step: 3, failure: null });
    expect(w.store.current().linkCountry).toBeNull();
  });

  test('updates: Next sends only a changed choice', async () => {
    for (const [choice, sent] of [
      [true, []],
      [false, [false]],
    ] as const) {
      const w = fakeWelcome({ stored: '4' });
      await w.store.load();
      await w.settle();
      w.store.chooseUpdates(choice);
      await w.store.next();
      expect(w.calls.filter(([n]) => n === 'set_check_updates').map(([, a]) => a)).toEqual(sent);
    }
  });

  test('finish closes only once the first run has ended; a failure stays open with its text', async () => {
    const failing = fakeWelcome({ stored: '0', failing: ['finish_welcome'] });
    await failing.store.load();
    await failing.store.finish();
    expect(failing.store.current()).toMatchObject({ open: true, busy: false });
    expect(failing.store.current().failure?.reason).toEqual(record('io'));

    const ok = fakeWelcome({ stored: '0' });
    await ok.store.load();
    await ok.store.finish();
    expect(ok.store.current().open).toBe(false);
  });

  test('the begin choices run after the answer of finish_welcome, and not at all when it fails', async () => {
    for (const [choice, failing, expected] of [
      ['sample', [], ['finish_welcome', 'open_sample']],
      ['import', [], ['finish_welcome', 'go_import']],
      ['empty', [], ['finish_welcome']],
      ['import', ['finish_welcome'], ['finish_welcome']],
    ] as const) {
      const w = fakeWelcome({ stored: '5', failing: [...failing] });
      await w.store.load();
      await w.settle();
      w.calls.length = 0;
      await w.store.begin(choice);
      expect(w.names()).toEqual(expected);
      expect(w.store.current().open).toBe(failing.length > 0);
    }
  });

  test('library actions: create in the chosen folder, then reload at the next step; one action at a time', async () => {
    const w = fakeWelcome({ stored: '1' });
    await w.store.load();
    await w.settle();
    w.calls.length = 0;
    const first = w.store.useLibrary('create');
    const second = w.store.useLibrary('open');
    await Promise.all([first, second]);
    expect(w.calls).toEqual([['create_library', ['/home/me/Films', 'Reelhaven']]]);
    expect(w.storage.value).toBe('2');
    expect(w.reloads()).toBe(1);
  });

  test('a failed library action stays on the step with its text, and nothing reloads', async () => {
    const w = fakeWelcome({ stored: '1', failing: ['open_library'] });
    await w.store.load();
    await w.settle();
    await w.store.useLibrary('open');
    expect(w.store.current()).toMatchObject({ step: 1, busy: false });
    expect(w.store.current().failure?.reason).toEqual(record('io'));
    expect(w.storage.value).toBeNull();
    expect(w.reloads()).toBe(0);
  });
});
