// The start sequence: settings and library status, then the configuration and the first listing (the
// page shows from there), then the reference data and the other stores, then the page's event subscriptions.
// A failed step is recorded where it happened and the sequence goes on, so the events are always
// subscribed and every store that can load does.
import { get, writable } from 'svelte/store';
import { api } from './api';
import { titleLanguageOf } from './library/cards';
import { askEarly, firstListingShown, queryParams } from './library/loader.svelte';
import { libraryFilter } from './stores/libraryFilter';
import { referenceStore } from './stores/reference';
import { defaultImportConfig, posterFlagsStore, importConfigStore } from './stores/libraryConfig';
import { extensionStore, type ExtensionFinished } from './stores/extensions';
import { hashJobStore, type HashFinished } from './stores/hashJobs';
import { mediainfoStore } from './stores/mediainfo';
import { sampleStore } from './stores/sample';
import { settingsStore } from './stores/settings';
import { imagesArrived, syncStore } from './stores/sync';
import { listen, type NativeEvent } from './transport';
import type { ExtensionProgress, HashJob, LibraryConfig, LibraryStatus, SyncStatus } from './types';

// The steps whose failure the page shows; the others only warn and leave their store at its default.
export type StartStep = 'settings' | 'libraryStatus' | 'referenceData' | 'libraryConfig';

export interface StartFailure {
  step: StartStep;
  failure: unknown;
}

export type LifeEvent =
  | 'hash-progress'
  | 'hash-finished'
  | 'extension-progress'
  | 'extension-finished'
  | 'sync-status'
  | 'sync-changed'
  | 'sync-images';

export interface StartDeps {
  loadSettings(): Promise<unknown>;
  libraryStatus(): Promise<LibraryStatus>;
  welcomeCheck(): Promise<void>;
  checksDone(): void;
  loadReference(): Promise<void>;
  loadLibraryConfig(): Promise<LibraryConfig>;
  // Asks the library's first listing without waiting for it, so that the view finds it answered.
  askListing(config: LibraryConfig): void;
  // Settles once the first listing is on screen, or after a bound: the reference data, counted over the
  // whole library under the catalogue lock, is asked only then so that the first cards do not queue behind it.
  firstCards(): Promise<void>;
  loadSample(): Promise<void>;
  loadImportConfig(): Promise<void>;
  loadExtensions(): Promise<void>;
  loadMediainfo(): Promise<void>;
  loadHashJobs(): Promise<void>;
  loadSync(): Promise<void>;
  subscribe(event: LifeEvent, handler: (event: NativeEvent) => void): Promise<() => void>;
  handlers: Record<LifeEvent, (payload: unknown) => void>;
  warn(message: string, detail?: unknown): void;
  error(message: string, detail?: unknown): void;
}

export interface StartOutcome {
  unavailableStatus: LibraryStatus | null;
  failures: StartFailure[];
}

async function attempt(deps: StartDeps, warning: string, step: () => Promise<unknown>): Promise<boolean> {
  try {
    await step();
    return true;
  } catch (e) {
    deps.warn(warning, e);
    return false;
  }
}

async function subscribeAll(deps: StartDeps, events: LifeEvent[], warning: string): Promise<void> {
  await attempt(deps, warning, async () => {
    for (const event of events) await deps.subscribe(event, (e) => deps.handlers[event](e.payload));
  });
}

// `show` is called once the page can show the library: before the reference data and the rest.
export async function runStart(deps: StartDeps, show: (failures: StartFailure[]) => void = () => {}): Promise<StartOutcome> {
  const failures: StartFailure[] = [];
  const fail = (step: StartStep, failure: unknown) => {
    failures.push({ step, failure });
    deps.error('could not load settings', failure);
  };

  const [settings, status] = await Promise.allSettled([deps.loadSettings(), deps.libraryStatus()]);
  if (settings.status === 'rejected') fail('settings', settings.reason);
  if (status.status === 'rejected') fail('libraryStatus', status.reason);
  const libraryStatus = status.status === 'fulfilled' ? status.value : null;
  if (libraryStatus?.unavailable) {
    deps.checksDone();
    return { unavailableStatus: libraryStatus, failures };
  }

  // The welcome check saves a language and reads the settings: pointless when they could not load.
  if (settings.status === 'fulfilled') await attempt(deps, 'welcome unavailable', () => deps.welcomeCheck());
  deps.checksDone();

  // The listing needs the library's configuration (its data language), not the reference data.
  const withListing = (config: LibraryConfig) => {
    try {
      deps.askListing(config);
    } catch (e) {
      deps.warn('library listing not asked early', e);
    }
    return config;
  };
  const [config] = await Promise.allSettled([deps.loadLibraryConfig().then(withListing)]);
  if (config.status === 'rejected') fail('libraryConfig', config.reason);

  // The page shows from here; what follows fills in as it answers.
  show([...failures]);
  if (config.status === 'fulfilled') await deps.firstCards();
  const [reference] = await Promise.allSettled([deps.loadReference()]);
  if (reference.status === 'rejected') fail('referenceData', reference.reason);

  await attempt(deps, 'sample library status unavailable', () => deps.loadSample());
  await attempt(deps, 'import settings unavailable', () => deps.loadImportConfig());
  await attempt(deps, 'extensions unavailable', () => deps.loadExtensions());
  await attempt(deps, 'MediaInfo status unavailable', () => deps.loadMediainfo());
  await attempt(deps, 'fingerprint jobs unavailable', () => deps.loadHashJobs());
  await subscribeAll(deps, ['hash-progress', 'hash-finished'], 'fingerprint jobs unavailable');
  await subscribeAll(deps, ['extension-progress', 'extension-finished'], 'extension events unavailable');
  await attempt(deps, 'sync status unavailable', () => deps.loadSync());
  await subscribeAll(deps, ['sync-status', 'sync-changed', 'sync-images'], 'sync status unavailable');
  return { unavailableStatus: null, failures };
}

export interface StartState {
  loaded: boolean;
  unavailableStatus: LibraryStatus | null;
  startChecksDone: boolean;
  failures: StartFailure[];
}

export const startState = writable<StartState>({
  loaded: false,
  unavailableStatus: null,
  startChecksDone: false,
  failures: [],
});

// Views that must follow a remote change (the library filter drops categories gone meanwhile).
const syncChangedListeners = new Set<() => void>();

export function onSyncChanged(listener: () => void): () => void {
  syncChangedListeners.add(listener);
  return () => syncChangedListeners.delete(listener);
}

// The welcome sequence plugs its check in here; until then a start has nothing to ask.
let welcomeCheck: () => Promise<void> = async () => {};

export function setWelcomeCheck(check: () => Promise<void>): void {
  welcomeCheck = check;
}

// How long the reference data waits for the first cards when the page started on another view.
const FIRST_CARDS_BOUND = 1500;

export function pageDeps(libraryChanged: () => void): StartDeps {
  return {
    loadSettings: () => settingsStore.load(),
    libraryStatus: () => api.libraryStatus(),
    welcomeCheck: () => welcomeCheck(),
    checksDone: () => startState.update((s) => ({ ...s, startChecksDone: true })),
    loadReference: () => referenceStore.load(),
    async loadLibraryConfig() {
      const config = await api.getLibraryConfig();
      posterFlagsStore.take(config);
      return config;
    },
    askListing(config) {
      const settings = get(settingsStore);
      const dataLanguage = { ...defaultImportConfig(), ...config.import }.language;
      const titleLanguage = titleLanguageOf(get(settingsStore.effective).titleDisplay, settings.uiLanguage, dataLanguage);
      const params = queryParams(settings.library, '', titleLanguage, libraryFilter.query(), libraryFilter.count() > 0);
      askEarly(params, {
        workIds: (query) => api.libraryIds({ query }) as Promise<string[]>,
        editionIds: (query) => api.editionIds({ query }) as Promise<string[]>,
      });
    },
    firstCards: () => firstListingShown(FIRST_CARDS_BOUND),
    loadSample: () => sampleStore.load(),
    loadImportConfig: () => importConfigStore.load(),
    loadExtensions: () => extensionStore.load(),
    loadMediainfo: () => mediainfoStore.load(),
    loadHashJobs: () => hashJobStore.load(),
    loadSync: () => syncStore.load(),
    subscribe: (event, handler) => listen(event, handler),
    handlers: {
      'hash-progress': (p) => hashJobStore.progress(p as HashJob),
      'hash-finished': (p) => hashJobStore.finished(p as HashFinished),
      'extension-progress': (p) => extensionStore.progress(p as ExtensionProgress),
      'extension-finished': (p) => extensionStore.finished(p as ExtensionFinished),
      'sync-status': (p) => syncStore.replace(p as SyncStatus | null),
      'sync-changed': () => {
        libraryChanged();
        referenceStore
          .load()
          .then(() => syncChangedListeners.forEach((l) => l()))
          .catch((e) => console.warn('reference data unavailable', e));
      },
      'sync-images': () => imagesArrived.update((n) => n + 1),
    },
    warn: (message, detail) => console.warn(message, detail),
    error: (message, detail) => console.error(message, detail),
  };
}

export async function startPage(deps: StartDeps): Promise<void> {
  try {
    const outcome = await runStart(deps, (failures) => startState.update((s) => ({ ...s, failures, loaded: true })));
    startState.update((s) => ({ ...s, unavailableStatus: outcome.unavailableStatus, failures: outcome.failures }));
  } finally {
    startState.update((s) => ({ ...s, loaded: true }));
    // the page shows before its start is over: this says when it is
    if (typeof performance !== 'undefined') performance.mark('start:done');
  }
}
